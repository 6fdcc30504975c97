// The preferences file as the app reads it at every start: loaded or refused, never a fault or
// an allocation out of proportion to the file.

#include "Plugin/Preferences.h"
#include "FuzzScratch.h"

#include <juce_core/juce_core.h>

namespace
{
const juce::File& scratchFile()
{
    static const juce::File file = Fuzz::scratchFolder().getChildFile("settings.pref");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!scratchFile().replaceWithData(data, size))
        return 0;
    Verod::Preferences preferences(scratchFile().getFullPathName(), nullptr);
    if (preferences.loadFromDisk())
    {
        (void) preferences.getProperty("last_bank").toString();
        (void) preferences.getProperty("window_scale").toString();
    }
    return 0;
}
