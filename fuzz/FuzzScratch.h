#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Fuzz
{
// The folder a fuzz target keeps its scratch files in: one per process under HOME, which
// scripts/run-fuzzers points at a private folder of the run, removed when the process exits (a
// libFuzzer run ends with exit()). A run that crashes leaves it to the run's own clean-up.
inline const juce::File& scratchFolder()
{
    struct Folder
    {
        Folder()
            : file(juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                       .getChildFile("verod-fuzz-" + juce::String(static_cast<int>(getpid()))))
        {
            file.deleteRecursively();
            file.createDirectory();
            path = file.getFullPathName().toStdString();
        }
        // The standard library, not the framework: this runs among the static destructors.
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        juce::File file;
        std::string path;
    };
    static const Folder folder;
    return folder.file;
}
} // namespace Fuzz
