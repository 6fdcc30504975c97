/*
 * Replaces a file in one step, so a reader finds either the old content or the complete new one.
 * The content goes to a temporary file beside the target, which is renamed over it only after
 * every earlier step succeeded. Any failure deletes the temporary and leaves the target as it was.
 */
#include "Plugin/AtomicFileWriter.h"

#include <atomic>
#include <system_error>

#include <unistd.h>

namespace Verod::Plugin
{

namespace
{
constexpr int k_streamBufferSize = 16384;
}

std::filesystem::path AtomicFileWriter::toPath(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

juce::File AtomicFileWriter::makeTemporarySibling(const juce::File& target)
{
    // The process id keeps two instances writing one file apart, the counter two threads.
    static std::atomic<juce::uint32> counter { 0 };
    // A sibling shares the target's directory, which keeps the rename within one file system.
    // Process 0x1234 writing "a.xml" first tries "a.xml.tmp1234-0".
    const auto stem = target.getFileName() + ".tmp" + juce::String::toHexString((int) ::getpid()) + "-";

    for (;;)
    {
        auto candidate = target.getSiblingFile(stem + juce::String::toHexString((int) counter.fetch_add(1)));
        if (! candidate.exists())
            return candidate;
    }
}

bool AtomicFileWriter::write(const juce::File& target,
                             const ContentWriter& writeContent,
                             std::filesystem::file_time_type* writtenTime)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto temporary = makeTemporarySibling(target);
    bool ok = false;

    {
        // The inner scope closes the stream before the file's time is read and the file is
        // renamed.
        juce::FileOutputStream stream(temporary, k_streamBufferSize);
        if (stream.openedOk())
        {
            ok = writeContent(stream);
            stream.flush();
            // Checked after the flush, because buffered bytes may fail only when they reach the
            // file.
            ok = ok && stream.getStatus().wasOk();
        }
    }

    std::error_code error;
    if (ok && writtenTime != nullptr)
    {
        // Taken before the rename: the rename keeps the time, and another writer may replace
        // the target right after it.
        *writtenTime = std::filesystem::last_write_time(toPath(temporary), error);
        ok = ! error;
    }

    if (ok)
    {
        std::filesystem::rename(toPath(temporary), toPath(target), error);
        ok = ! error;
    }

    if (! ok)
        temporary.deleteFile();

    return ok;
}

} // namespace Verod::Plugin
