#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>

namespace Verod
{

// The application-wide settings, one value tree kept in "settings.pref" and shared by every
// instance that uses the same data folder. Every change of the tree rewrites the file at once
// (atomically, on the thread that made the change); a check on the background thread reloads
// the file when another writer changed it.
//
// Threads: the tree is changed on the message thread and replaced by reloads on the
// background thread. Everybody who touches m_tree holds m_lock: the read lock to read it,
// the write lock to change it. Tree listeners run inside the changer's lock, so a reload's
// redirect reaches them on the background thread.
class Preferences : public juce::ValueTree::Listener, public juce::TimeSliceClient
{
public:
    Preferences(const juce::String& filePath, juce::TimeSliceThread* thread);
    ~Preferences() override;

    // Returns a copy of the stored value; when the property is missing the default is stored
    // first (which saves the file). A copy stays valid when a reload replaces the tree.
    juce::var getProperty(const juce::String& name, juce::var defaultValue);
    // Returns a copy of the stored value, void when the property is missing.
    juce::var getProperty(const juce::String& name);
    // Sets one property under the write lock; the change saves the file.
    void setProperty(const juce::String& name, const juce::var& value);

    // Replaces the tree with the file's tree when it is a valid "preferences" tree of at most
    // k_largestFileBytes; a missing file is created and the current tree written to it. False
    // leaves the tree unchanged.
    bool loadFromDisk();

    // Writes the whole tree to the file. False when the file does not exist (it could not be
    // created) or the write failed; the previous file then stays as it was.
    bool saveToDisk();

    // The background check; answers the milliseconds until the next one.
    int useTimeSlice() override;

    // The preferences hold a few flags and the favourite presets' names: even tens of thousands
    // of favourites stay far below this. A larger file is no file of ours and is not read.
    static constexpr std::int64_t k_largestFileBytes = 16 * 1024 * 1024;

    const juce::Identifier m_treeType { "preferences" };
    juce::ReadWriteLock m_lock;

private:
    const juce::String m_filePath;
    // The file's modification time as this store last saw it, in file-clock ticks. Finer than
    // whole seconds, so a change by another instance in the second of our own save is seen.
    std::atomic<std::int64_t> m_lastSeenModification { 0 };

public:
    juce::ValueTree m_tree;

private:
    juce::TimeSliceThread* m_thread;

    std::int64_t readModificationTime() const;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Preferences)
};

} // namespace Verod
