/*
 * Runs the favourites manager against real preset files and a preferences store, both in a scratch
 * folder. The fixture writes three presets, builds the preset manager over them and the favourites
 * manager over both stores, and records what its listener hears. The tests change marks through
 * setFavorite or straight in the preferences tree, then compare the notifications, the stored tree
 * and the listed files. A mark belongs to a preset's name, not its file, so the two Pad presets
 * share one. Results of rescans and reloads arrive through the message loop, so tests that need
 * them pump messages first.
 */
#include "Plugin/FavoritesManager.h"
#include "Plugin/PluginStateFixtures.h"

#include <gtest/gtest.h>

#include <utility>

namespace Verod::Plugin
{
namespace
{

using Testing::FakeStateProcessor;
using Testing::pumpMessages;
using Testing::pumpMessagesUntil;
using Testing::ScratchFolder;
using Preset = PresetManager::Preset;
using Notification = std::pair<juce::String, bool>;

// Keeps the notifications in order of arrival, duplicates included, so a test can compare the
// whole sequence. Names are stored as text to let the pairs compare by value.
struct RecordingListener : FavoritesManager::FavoritesListener
{
    virtual ~RecordingListener() = default;
    void favoriteChanged(const juce::Identifier& presetName, bool isFavourite) override
    {
        notifications.emplace_back(presetName.toString(), isFavourite);
    }

    std::vector<Notification> notifications;
};

class FavoritesManagerTest : public ::testing::Test
{
protected:
    // The files are written before the preset manager is made, because most tests list them
    // without asking for a rescan.
    FavoritesManagerTest()
    {
        for (const auto* path : { "A/Pad.cvp", "B/Pad.cvp", "A/Lead.cvp" })
            writePreset(path);

        presets = std::make_unique<PresetManager>(processor, processor.parameters, root, ".cvp", nullptr);
        // A first start: no preferences file, so no reload will ever post a rebuild.
        favorites = std::make_unique<FavoritesManager>(preferences, *presets);
        // Attached after construction, so nothing the manager might announce while it is being
        // built is recorded.
        favorites->addListener(&listener);
    }

    ~FavoritesManagerTest() override
    {
        // The listener is the last member and so is destroyed before the manager; it has to be
        // detached while both still exist. Tests that destroy the manager themselves detach it
        // first and leave a null pointer here.
        if (favorites != nullptr)
            favorites->removeListener(&listener);
    }

    void writePreset(const juce::String& relativePath)
    {
        // A file stream does not create missing folders, so the category folder is made first. The
        // stream closes when it leaves scope, and the file is complete when the helper returns.
        const auto file = root.getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream stream(file);
        juce::ValueTree("verod_state").writeToStream(stream);
    }

    // Works from the path alone, so a test can also describe a preset the library has not scanned
    // yet.
    Preset preset(const juce::String& relativePath) { return presets->createPresetFromFile(root.getChildFile(relativePath)); }

    juce::StringArray listedFiles() const { return listedFiles(*favorites); }
    juce::StringArray listedFiles(const FavoritesManager& manager) const
    {
        // Paths are relative to the root, so expected lists do not depend on where the scratch
        // folder lies. The manager's order is kept, because the tests compare order too.
        juce::StringArray files;
        for (const auto& favourite : manager.getFavorites())
            files.add(favourite.file.getRelativePathFrom(root));
        return files;
    }

    juce::ValueTree favoritesTree()
    {
        // The copy is made under the lock and shares nothing with the live tree, so callers can
        // read it after the lock is released.
        const juce::ScopedReadLock lock(preferences.m_lock);
        return preferences.m_tree.getChildWithName(FavoritesManager::FavoriteId).createCopy();
    }

    // Declaration order matters: the paths come from the scratch folder, the preset manager needs
    // the processor and root, and the favourites manager needs the preferences and presets.
    // Destruction runs the other way round.
    ScratchFolder scratch;
    const juce::File root = scratch / "Presets";
    const juce::String preferencesPath = (scratch / "settings.pref").getFullPathName();
    FakeStateProcessor processor;
    Verod::Preferences preferences { preferencesPath, nullptr };
    std::unique_ptr<PresetManager> presets;
    std::unique_ptr<FavoritesManager> favorites;
    RecordingListener listener;
};

TEST_F(FavoritesManagerTest, MarkingIsStoredOnceAndAnnouncedOnce)
{
    // Only the first call changes anything: the second repeats the mark, and the third unmarks a
    // name that was never marked. Hence one notification, one stored child and one listed file.
    favorites->setFavorite(preset("A/Lead.cvp"), true);
    favorites->setFavorite(preset("A/Lead.cvp"), true);
    favorites->setFavorite(preset("A/Pad.cvp"), false);

    EXPECT_EQ(listener.notifications, (std::vector<Notification> { { "Lead", true } }));
    EXPECT_EQ(favoritesTree().getNumChildren(), 1);
    EXPECT_EQ(listedFiles(), juce::StringArray { "A/Lead.cvp" });

    // The mark is in the file: a store opened on it afterwards has it.
    Verod::Preferences reopened(preferencesPath, nullptr);
    const juce::ScopedReadLock lock(reopened.m_lock);
    EXPECT_TRUE(reopened.m_tree.getChildWithName(FavoritesManager::FavoriteId).getChildWithName("Lead").isValid());
}

TEST_F(FavoritesManagerTest, ANameMarksItsPresetsInEveryCategory)
{
    favorites->setFavorite(preset("A/Pad.cvp"), true);

    // Marking A/Pad stored the name Pad, which B/Pad carries as well. Unmarking through B/Pad
    // below therefore clears both files, and each of the two changes is announced once for the
    // name, not once per file.
    EXPECT_TRUE(favorites->isFavorite(preset("B/Pad.cvp")));
    EXPECT_FALSE(favorites->isFavorite(preset("A/Lead.cvp")));
    EXPECT_EQ(listedFiles(), (juce::StringArray { "A/Pad.cvp", "B/Pad.cvp" }));

    favorites->setFavorite(preset("B/Pad.cvp"), false);

    EXPECT_TRUE(listedFiles().isEmpty());
    EXPECT_EQ(listener.notifications, (std::vector<Notification> { { "Pad", true }, { "Pad", false } }));
}

TEST_F(FavoritesManagerTest, ASavedPresetIsListedOnceTheLibraryFindsItWheneverItIsMarked)
{
    favorites->setFavorite(preset("A/Lead.cvp"), true);

    // Marked before the rescan finds its file: stored and announced, listed with the rescan.
    const auto savedFirst = presets->createPresetFromFile(root.getChildFile("Saved Presets/Fresh.cvp"));
    favorites->setFavorite(savedFirst, true);
    EXPECT_TRUE(favorites->isFavorite(savedFirst));
    EXPECT_EQ(listedFiles(), juce::StringArray { "A/Lead.cvp" });
    writePreset("Saved Presets/Fresh.cvp");
    presets->rescanAndUpdate();
    // The rescan result comes through the message loop, so the test waits for the list to grow
    // from one entry to two.
    ASSERT_TRUE(pumpMessagesUntil([&] { return listedFiles().size() == 2; }));
    EXPECT_EQ(listedFiles(), (juce::StringArray { "Saved Presets/Fresh.cvp", "A/Lead.cvp" }));

    // Marked after the rescan: listed at once, after the others.
    writePreset("Saved Presets/Later.cvp");
    presets->rescanAndUpdate();
    // Later is not marked yet, so the list shows no sign of the rescan to wait for; the messages
    // are simply run before marking.
    pumpMessages();
    favorites->setFavorite(preset("Saved Presets/Later.cvp"), true);
    EXPECT_EQ(listedFiles(), (juce::StringArray { "Saved Presets/Fresh.cvp", "A/Lead.cvp", "Saved Presets/Later.cvp" }));
}

TEST_F(FavoritesManagerTest, AManagerMadeOnMarkedNamesListsThemAtOnce)
{
    favorites->setFavorite(preset("A/Pad.cvp"), true);
    favorites->removeListener(&listener);
    favorites.reset();

    // Only the preferences connect the two managers. No message is pumped, so the list has to be
    // complete when the constructor returns.
    FavoritesManager again(preferences, *presets);
    EXPECT_EQ(listedFiles(again), (juce::StringArray { "A/Pad.cvp", "B/Pad.cvp" }));
}

TEST_F(FavoritesManagerTest, AReloadedFileRebuildsTheListAndAnnouncesIt)
{
    favorites->setFavorite(preset("A/Pad.cvp"), true);
    favorites->setFavorite(preset("A/Lead.cvp"), true);
    listener.notifications.clear();

    // Another instance unmarks Lead in the shared file.
    {
        // The scope ends the lock and the second store before the first store reads the file
        // again.
        Verod::Preferences other(preferencesPath, nullptr);
        const juce::ScopedWriteLock lock(other.m_lock);
        auto otherFavorites = other.m_tree.getChildWithName(FavoritesManager::FavoriteId);
        otherFavorites.removeChild(otherFavorites.getChildWithName("Lead"), nullptr);
    }
    ASSERT_TRUE(preferences.loadFromDisk());

    // A rebuild announces each listed file, not each name. The old list held two Pad files and
    // Lead, giving three removals; the new one holds the two Pad files, giving two additions, five
    // in all.
    ASSERT_TRUE(pumpMessagesUntil([&] { return listener.notifications.size() >= 5; }));
    EXPECT_EQ(listener.notifications,
              (std::vector<Notification> { { "Pad", false }, { "Pad", false }, { "Lead", false }, { "Pad", true }, { "Pad", true } }));
    EXPECT_EQ(listedFiles(), (juce::StringArray { "A/Pad.cvp", "B/Pad.cvp" }));
}

TEST_F(FavoritesManagerTest, TreesOutsideTheFavouritesListMarkNothing)
{
    {
        const juce::ScopedWriteLock lock(preferences.m_lock);
        // This child bears a preset's name but hangs directly under the root, so it must not count
        // as a mark. With the favourites list removed as well, the query has to cope with finding
        // no list.
        preferences.m_tree.appendChild(juce::ValueTree("Pad"), nullptr);
        preferences.m_tree.removeChild(preferences.m_tree.getChildWithName(FavoritesManager::FavoriteId), nullptr);
    }

    EXPECT_TRUE(listener.notifications.empty());
    EXPECT_FALSE(favorites->isFavorite(preset("A/Pad.cvp")));
}

TEST_F(FavoritesManagerTest, ARebuildPostedForADestroyedManagerDoesNothing)
{
    ASSERT_TRUE(preferences.loadFromDisk());
    favorites->removeListener(&listener);
    favorites.reset();

    // Messages run only now, after the manager is gone, so whatever the reload left in the queue
    // arrives with no manager to act on.
    pumpMessages(50);
    EXPECT_TRUE(listener.notifications.empty());
}

} // namespace
} // namespace Verod::Plugin
