#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>

namespace Verod::Plugin
{

// Replaces a file only once its new content is complete on disk: the content goes to a
// temporary sibling, is flushed, and is then renamed over the target in one step. A reader
// therefore sees either the old file or the new one, never a partial write.
class AtomicFileWriter
{
public:
    // Writes the content; returns false when anything went wrong (the stream failed, the
    // writer gave up midway), in which case nothing on disk has changed.
    using ContentWriter = std::function<bool(juce::OutputStream&)>;

    // Creates the target's folder when it is missing. On failure the target keeps its old
    // content (or stays absent) and no temporary file is left behind. When writtenTime is
    // given it receives the modification time of the new file.
    static bool write(const juce::File& target,
                      const ContentWriter& writeContent,
                      std::filesystem::file_time_type* writtenTime = nullptr);

    // The temporary file's name keeps the target's name as a prefix and ends in ".tmp…", so
    // a folder scan for the target's extension never picks up a half-written file.
    static juce::File makeTemporarySibling(const juce::File& target);

    static std::filesystem::path toPath(const juce::File& file);
};

} // namespace Verod::Plugin
