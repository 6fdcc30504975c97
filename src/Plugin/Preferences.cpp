#include "Plugin/Preferences.h"

#include "Core/Error.h"
#include "Core/Util/ValueTreeBinaryCheck.h"
#include "Plugin/AtomicFileWriter.h"

#include <exception>
#include <new>
#include <system_error>

namespace Verod
{

namespace
{
constexpr int k_firstCheckDelayMs = 1000;
constexpr int k_checkIntervalMs = 500;
constexpr std::int64_t k_noFile = -1;
} // namespace

Preferences::Preferences(const juce::String& filePath, juce::TimeSliceThread* thread)
    : m_filePath(filePath), m_thread(thread)
{
    m_tree.addListener(this);
    m_tree = juce::ValueTree(m_treeType);

    loadFromDisk();

    if (m_thread != nullptr)
        m_thread->addTimeSliceClient(this, k_firstCheckDelayMs);
}

Preferences::~Preferences()
{
    // Leave the thread first: its check may be reloading the tree right now.
    if (m_thread != nullptr)
        m_thread->removeTimeSliceClient(this);

    const juce::ScopedWriteLock lock(m_lock);
    m_tree.removeListener(this);
}

juce::var Preferences::getProperty(const juce::String& name, juce::var defaultValue)
{
    const juce::ScopedWriteLock lock(m_lock);
    const juce::Identifier id(name);

    if (! m_tree.hasProperty(id))
        m_tree.setProperty(id, defaultValue, nullptr);

    return m_tree.getProperty(id);
}

juce::var Preferences::getProperty(const juce::String& name)
{
    const juce::ScopedReadLock lock(m_lock);
    return m_tree.getProperty(juce::Identifier(name));
}

void Preferences::setProperty(const juce::String& name, const juce::var& value)
{
    const juce::ScopedWriteLock lock(m_lock);
    m_tree.setProperty(juce::Identifier(name), value, nullptr);
}

bool Preferences::loadFromDisk()
{
    const juce::File file(m_filePath);

    if (! file.existsAsFile())
    {
        if (! file.create().wasOk())
            return false;

        return saveToDisk();
    }

    // Read inside the write lock, so a save of ours cannot slip between reading the file and
    // replacing the tree with what it held.
    const juce::ScopedWriteLock lock(m_lock);

    // Never more than the largest file of ours, even from a file that grows while it is read.
    juce::FileInputStream stream(file);
    if (! stream.openedOk() || stream.getTotalLength() > k_largestFileBytes)
        return false;
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock(bytes, k_largestFileBytes + 1);
    if (static_cast<std::int64_t>(bytes.getSize()) > k_largestFileBytes
        || ! ValueTreeBinaryCheck::isWellFormed(bytes.getData(), bytes.getSize()))
        return false;

    auto loaded = juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
    if (! loaded.isValid() || loaded.getType() != m_treeType)
        return false;

    m_tree = loaded;
    return true;
}

bool Preferences::saveToDisk()
{
    const juce::File file(m_filePath);
    if (! file.existsAsFile())
        return false;

    const juce::ScopedReadLock lock(m_lock);

    std::filesystem::file_time_type writtenTime;
    const bool written = Plugin::AtomicFileWriter::write(
        file,
        [this](juce::OutputStream& stream)
        {
            m_tree.writeToStream(stream);
            return true;
        },
        &writtenTime);

    if (written)
        m_lastSeenModification.store(writtenTime.time_since_epoch().count());

    return written;
}

std::int64_t Preferences::readModificationTime() const
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(Plugin::AtomicFileWriter::toPath(juce::File(m_filePath)), error);
    return error ? k_noFile : static_cast<std::int64_t>(time.time_since_epoch().count());
}

int Preferences::useTimeSlice()
{
    // Read, compare and remember the file's time inside the write lock: every save of ours
    // writes the file and records its time under the lock too, so a save cannot fall between
    // this reading and the remembering and be taken for another writer's change.
    const juce::ScopedWriteLock lock(m_lock);
    auto modified = m_lastSeenModification.load();
    try
    {
        modified = readModificationTime();

        if (modified != m_lastSeenModification.load())
            loadFromDisk();
    }
    catch (const std::exception& error)
    {
        // A file that cannot be read now is read again once it changes, not every slice.
        Verod::Core::Error() << "The preferences file cannot be read again ("
                             << (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : error.what())
                             << "): the preferences stay as they are";
    }

    m_lastSeenModification.store(modified);
    return k_checkIntervalMs;
}

void Preferences::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    saveToDisk();
}

void Preferences::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    saveToDisk();
}

void Preferences::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    saveToDisk();
}

void Preferences::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    saveToDisk();
}

} // namespace Verod
