/*
 * Tests a settings store that keeps a ValueTree in memory and mirrors it to a file. Changes are
 * made under the store's lock and are expected to reach the file without an explicit save; a
 * second store on the same path takes them up through loadFromDisk or the periodic useTimeSlice
 * check. Most tests pass a null thread and run those checks by hand, which makes the number of
 * reloads predictable. One test uses two real background threads instead, and another races the
 * check against saves.
 */
#include "Plugin/Preferences.h"
#include "Plugin/PluginStateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Verod
{
namespace
{

using Plugin::Testing::ScratchFolder;

// Looks at the disk without going through a store. A file that cannot be opened gives an invalid
// tree, as do bytes that cannot be parsed.
juce::ValueTree readTreeFrom(const juce::File& file)
{
    juce::FileInputStream stream(file);
    return stream.openedOk() ? juce::ValueTree::readFromStream(stream) : juce::ValueTree();
}

// Bypasses getProperty, which would store its default when the property is missing. Here a missing
// property comes back as a void var, which reads as an empty string or false.
juce::var readProperty(Preferences& preferences, const juce::Identifier& name)
{
    const juce::ScopedReadLock lock(preferences.m_lock);
    return preferences.m_tree.getProperty(name);
}

// Changes the tree in place and never calls saveToDisk: the tests rely on the store itself to
// notice the change and write the file.
void writeProperty(Preferences& preferences, const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedWriteLock lock(preferences.m_lock);
    preferences.m_tree.setProperty(name, value, nullptr);
}

// JUCE calls valueTreeRedirected when the listened-to ValueTree object is assigned another tree,
// not when a property changes. The count therefore shows reloads that replace m_tree and ignores
// ordinary writes.
struct RedirectCounter : juce::ValueTree::Listener
{
    void valueTreeRedirected(juce::ValueTree&) override { ++redirects; }
    // Atomic because the racing test runs the check, and so possibly this callback, on a second
    // thread.
    std::atomic<int> redirects { 0 };
};

TEST(PreferencesTest, FirstStartCreatesTheFileAndTheFirstReadStoresTheDefault)
{
    ScratchFolder scratch;
    const auto file = scratch / "Roroze Audio/Verod Viduv Rerodo/settings.pref";
    Preferences preferences(file.getFullPathName(), nullptr);

    const auto created = readTreeFrom(file);
    ASSERT_TRUE(created.isValid());
    EXPECT_EQ(created.getType().toString(), "preferences");
    EXPECT_EQ(created.getNumProperties() + created.getNumChildren(), 0);

    EXPECT_TRUE((bool) preferences.getProperty("render_gl", true));
    EXPECT_TRUE((bool) readTreeFrom(file)["render_gl"]);
    // Folders and files are both counted, so a temporary file left behind by saving would make
    // this 2.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST(PreferencesTest, AFileThatIsNoPreferencesTreeIsIgnoredAndLaterReplaced)
{
    juce::MemoryBlock otherTree;
    {
        // The stream has its own scope because its destructor trims the block to the bytes
        // written; otherTree is copied into the table below after that.
        juce::MemoryOutputStream stream(otherTree, false);
        // Well formed but of the wrong type. It holds false while the test asks for a default of
        // true, so wrongly accepting this tree would show.
        juce::ValueTree("verod_state").setProperty("render_gl", false, nullptr).writeToStream(stream);
    }

    const struct
    {
        const char* label;
        juce::MemoryBlock content;
    } cases[] = {
        { "empty", {} },
        { "garbage", juce::MemoryBlock("\x05\x01\xff garbage", 11) },
        { "another tree type", otherTree },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.label);
        ScratchFolder scratch;
        const auto file = scratch / "settings.pref";
        // A zero-length write would delete the file instead.
        ASSERT_TRUE(testCase.content.isEmpty() ? file.create().wasOk()
                                                : file.replaceWithData(testCase.content.getData(), testCase.content.getSize()));

        Preferences preferences(file.getFullPathName(), nullptr);
        EXPECT_FALSE(preferences.loadFromDisk());
        // Asking for a missing property stores the default, and that save is what replaces the
        // unusable file.
        EXPECT_TRUE((bool) preferences.getProperty("render_gl", true));

        const auto written = readTreeFrom(file);
        EXPECT_EQ(written.getType().toString(), "preferences");
        EXPECT_TRUE((bool) written["render_gl"]);
    }
}

// A preferences tree of exactly the given size in bytes, its property "pad" a string that fills it.
juce::MemoryBlock preferencesTreeOfSize(std::int64_t bytes)
{
    const auto write = [](int padLength)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream(block, false);
        juce::ValueTree("preferences").setProperty("pad", juce::String::repeatedString("x", padLength), nullptr).writeToStream(stream);
        // Trims the block to the bytes written so far; without it the returned size could include
        // spare capacity.
        stream.flush();
        return block;
    };
    // The first guess only has to be near. If 1000 bytes are wanted, the guess is 936; should that
    // serialize to 980 bytes, the pad grows by the missing 20 to 956. One correction is enough
    // because each "x" adds one byte, as long as the stored length field keeps its width.
    const int guess = static_cast<int>(bytes) - 64;
    return write(guess + static_cast<int>(bytes - static_cast<std::int64_t>(write(guess).getSize())));
}

// A file past the largest the preferences can be is not read, however well formed; one of the
// largest size is.
TEST(PreferencesTest, AFileLargerThanAnyPreferencesIsNotRead)
{
    // 0 gives a file exactly at the limit, which must load; 1 gives a file one byte over, which
    // must not.
    for (const auto extra : { 0, 1 })
    {
        const auto size = Preferences::k_largestFileBytes + extra;
        SCOPED_TRACE(size);
        ScratchFolder scratch;
        const auto file = scratch / "settings.pref";
        const auto tree = preferencesTreeOfSize(size);
        // Checks the helper first: a size off by one would put the file on the wrong side of the
        // limit.
        ASSERT_EQ(static_cast<std::int64_t>(tree.getSize()), size);
        ASSERT_TRUE(file.replaceWithData(tree.getData(), tree.getSize()));

        Preferences preferences(file.getFullPathName(), nullptr);
        EXPECT_EQ(preferences.loadFromDisk(), extra == 0);
        EXPECT_EQ(readProperty(preferences, "pad").toString().length() > 0, extra == 0);
    }
}

TEST(PreferencesTest, AFileThatCannotBeCreatedKeepsSettingsInMemoryAndSaysSo)
{
    ScratchFolder scratch;
    // A plain file takes the place of the parent folder, so the settings file below it can be
    // neither created nor written.
    ASSERT_TRUE((scratch / "plain").replaceWithText("a file where a folder should be"));
    Preferences preferences((scratch / "plain/settings.pref").getFullPathName(), nullptr);

    EXPECT_FALSE(preferences.loadFromDisk());
    EXPECT_FALSE(preferences.saveToDisk());
    EXPECT_EQ(preferences.getProperty("last_saved_name", "Take").toString(), "Take");
}

TEST(PreferencesTest, AValueReadStaysValidWhenAReloadReplacesTheTree)
{
    ScratchFolder scratch;
    const auto path = (scratch / "settings.pref").getFullPathName();
    Preferences preferences(path, nullptr);
    // Held across the reload below, which replaces the tree this value came from.
    const auto before = preferences.getProperty("last_saved_name", juce::String("First take ") + juce::String(1));

    {
        // A separate store plays the other writer and is gone before the reload. The first store
        // has no thread, so it learns of the change through the explicit loadFromDisk.
        Preferences other(path, nullptr);
        writeProperty(other, "last_saved_name", "Second take");
    }
    ASSERT_TRUE(preferences.loadFromDisk());

    EXPECT_EQ(before.toString(), "First take 1");
    EXPECT_EQ(preferences.getProperty("last_saved_name", {}).toString(), "Second take");
}

TEST(PreferencesTest, TwoStoresOnOneFileFollowEachOther)
{
    ScratchFolder scratch;
    const auto path = (scratch / "settings.pref").getFullPathName();
    // Declared before the stores so that they are destroyed after them: each store can still reach
    // its thread while it is torn down.
    juce::TimeSliceThread firstThread("first watcher"), secondThread("second watcher");
    Preferences first(path, &firstThread);
    Preferences second(path, &secondThread);
    firstThread.startThread();
    secondThread.startThread();

    // Polls the raw tree, since getProperty could store a default and so disturb the exchange
    // being watched.
    const auto seenWithin = [](Preferences& store, const juce::String& expected, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (readProperty(store, "last_saved_name").toString() != expected)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep(10);
        }
        return true;
    };

    // Several changes in a row, each within a second of the other's save (about half a second
    // between checks; the bound is generous for slow sanitizer builds).
    for (int round = 0; round < 3; ++round)
    {
        // The text differs in each round and for each side, such as "first 0" and "second 0", so a
        // value left from an earlier step cannot satisfy the wait.
        const auto fromFirst = "first " + juce::String(round);
        writeProperty(first, "last_saved_name", fromFirst);
        EXPECT_TRUE(seenWithin(second, fromFirst, 2500)) << round;

        const auto fromSecond = "second " + juce::String(round);
        writeProperty(second, "last_saved_name", fromSecond);
        EXPECT_TRUE(seenWithin(first, fromSecond, 2500)) << round;
    }
}

TEST(PreferencesTest, AnExistingFileIsReloadedOnceAndOwnSavesCauseNoReload)
{
    ScratchFolder scratch;
    const auto path = (scratch / "settings.pref").getFullPathName();
    {
        Preferences earlier(path, nullptr);
        writeProperty(earlier, "render_gl", false);
    }

    // The checks the background thread would make, made here one after another.
    Preferences preferences(path, nullptr);
    RedirectCounter counter;
    {
        const juce::ScopedWriteLock lock(preferences.m_lock);
        preferences.m_tree.addListener(&counter);
    }

    // The first check loads the file written by the earlier store; the next two find it unchanged,
    // so the count stays at 1.
    for (int check = 0; check < 3; ++check)
        preferences.useTimeSlice();
    EXPECT_EQ(counter.redirects.load(), 1);
    EXPECT_FALSE((bool) readProperty(preferences, "render_gl"));

    writeProperty(preferences, "render_gl", true);
    // The write above changed the file through this same store, so these checks must not treat it
    // as news and raise the count to 2.
    for (int check = 0; check < 2; ++check)
        preferences.useTimeSlice();
    EXPECT_EQ(counter.redirects.load(), 1);
    EXPECT_TRUE((bool) readProperty(preferences, "render_gl"));

    const juce::ScopedWriteLock lock(preferences.m_lock);
    // The counter is destroyed before the store, so it has to be unregistered while both still
    // exist.
    preferences.m_tree.removeListener(&counter);
}

// The check on the background thread and our own saves on another thread, back to back: a
// save landing between the check's reading of the file's time and its remembering of it must
// not be taken for another writer's change.
TEST(PreferencesTest, OwnSavesRacingTheCheckCauseNoReload)
{
    ScratchFolder scratch;
    const auto path = (scratch / "settings.pref").getFullPathName();
    Preferences preferences(path, nullptr);
    // Lets the store take note of its newly created file before the counter is attached, so that a
    // reload here would not be counted.
    preferences.useTimeSlice();

    RedirectCounter counter;
    {
        const juce::ScopedWriteLock lock(preferences.m_lock);
        preferences.m_tree.addListener(&counter);
    }

    std::atomic<bool> saving { true };
    std::thread checker(
        [&]
        {
            // Loops without a pause to make checks overlap the saves as often as possible.
            while (saving.load())
                preferences.useTimeSlice();
        });

    for (int save = 0; save < 300; ++save)
        writeProperty(preferences, "last_saved_name", juce::String(save));

    saving.store(false);
    // Joining first ensures that no check is still running when the results are read. The final
    // check on this thread then catches a reload that the last save might have provoked.
    checker.join();
    preferences.useTimeSlice();

    EXPECT_EQ(counter.redirects.load(), 0);
    // The loop writes "0" to "299"; an older value here would mean that a reload had overwritten a
    // newer one in memory.
    EXPECT_EQ(readProperty(preferences, "last_saved_name").toString(), "299");

    const juce::ScopedWriteLock lock(preferences.m_lock);
    preferences.m_tree.removeListener(&counter);
}

} // namespace
} // namespace Verod
