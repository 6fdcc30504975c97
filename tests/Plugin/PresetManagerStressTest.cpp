/*
 * Puts one preset library and its favourites under load from several threads for a fixed time,
 * then tears both down in order. The test thread plays the message thread: it loads, steps, saves
 * and marks presets and pumps messages between rounds. The workers reach the same manager and
 * folder by reference, so they have to be joined before either manager is destroyed. The closing
 * expectations only prove that loads and rescans took place; a deadlock shows as a test that does
 * not end.
 */
#include "Plugin/FavoritesManager.h"
#include "Plugin/PluginStateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Verod::Plugin
{
namespace
{

using Testing::FakeStateProcessor;
using Testing::pumpMessages;
using Testing::ScratchFolder;

void writeState(const juce::File& file, float gain)
{
    juce::ValueTree tree("verod_state");
    tree.setProperty("test_gain", gain, nullptr);
    juce::MemoryBlock block;
    {
        // A MemoryOutputStream grows its block ahead of need and trims it when destroyed, so this
        // scope must close before getSize() is read below.
        juce::MemoryOutputStream stream(block, false);
        tree.writeToStream(stream);
    }
    // The churn folders do not exist until the first write into them.
    file.getParentDirectory().createDirectory();
    file.replaceWithData(block.getData(), block.getSize());
}

// Rescans from the watcher thread and from two more threads race with preset loads, saves,
// current-preset records and favourite rebuilds on the message thread, while files come and
// go and another instance rewrites the shared preferences file. It must neither deadlock nor
// race (this suite also runs under ThreadSanitizer).
TEST(PresetManagerStressTest, RescansLoadsAndCurrentPresetWritesRunTogether)
{
    constexpr auto k_duration = std::chrono::seconds(10);

    ScratchFolder scratch;
    const auto root = scratch / "Presets";
    for (int category = 0; category < 5; ++category)
        for (int index = 0; index < 6; ++index)
            writeState(root.getChildFile("Category " + juce::String(category) + "/Preset " + juce::String(index) + ".cvp"),
                       (float) index / 10.0f);

    const auto preferencesPath = (scratch / "settings.pref").getFullPathName();
    // Declared before everything that is given its address, so it is destroyed after them.
    juce::TimeSliceThread watcher("File Watcher Thread");
    FakeStateProcessor processor;
    Verod::Preferences preferences(preferencesPath, &watcher);
    auto presets = std::make_unique<PresetManager>(processor, processor.parameters, root, ".cvp;.cvlp", &watcher);
    auto favorites = std::make_unique<FavoritesManager>(preferences, *presets);
    // Started only once both managers are fully built.
    watcher.startThread();

    std::atomic<bool> running { true };
    std::atomic<int> rescans { 0 };
    std::vector<std::thread> workers;

    for (int worker = 0; worker < 2; ++worker)
        workers.emplace_back(
            [&]
            {
                while (running)
                {
                    presets->rescanAndUpdate();
                    ++rescans;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });

    // Files appear and vanish; another instance marks and unmarks favourites in the shared file.
    workers.emplace_back(
        [&]
        {
            Verod::Preferences otherInstance(preferencesPath, nullptr);
            for (int step = 0; running; ++step)
            {
                // The path repeats every 21 steps, an odd number, so each file alternates between
                // being written and deleted: step 0 writes Churn 0/Preset 0, step 21 deletes it,
                // step 42 writes it again.
                const auto file = root.getChildFile("Churn " + juce::String(step % 3) + "/Preset " + juce::String(step % 7) + ".cvp");
                if (step % 2 == 0)
                    writeState(file, 0.5f);
                else
                    file.deleteFile();

                {
                    const juce::ScopedWriteLock lock(otherInstance.m_lock);
                    auto marked = otherInstance.m_tree.getOrCreateChildWithName(FavoritesManager::FavoriteId, nullptr);
                    // The same name returns after six steps, so step 0 toggles Preset 0 one way
                    // and step 6 toggles it back.
                    const juce::Identifier name("Preset " + juce::String(step % 6));
                    if (marked.getChildWithName(name).isValid())
                        marked.removeChild(marked.getChildWithName(name), nullptr);
                    else
                        marked.appendChild(juce::ValueTree(name), nullptr);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    juce::Random random(42);
    int loads = 0;
    const auto end = std::chrono::steady_clock::now() + k_duration;
    while (std::chrono::steady_clock::now() < end)
    {
        const auto all = presets->getPresetsInCategory(PresetManager::AllCat);
        if (! all.isEmpty())
        {
            // Refers into the local list, which stays put while rescans go on. The file itself may
            // already be deleted, so a failed load is expected and simply not counted.
            const auto& chosen = all.getReference(random.nextInt(all.size()));
            loads += presets->loadPreset(chosen) ? 1 : 0;
            presets->setCurrentPreset(chosen.file, chosen.getPresetCategory().toString());
            favorites->setFavorite(chosen, random.nextBool());
        }
        presets->incrementPreset(random.nextBool());
        if (random.nextInt(20) == 0)
            presets->savePreset(presets->getUserPresetFile("Stress " + juce::String(random.nextInt(4))));
        presets->getCategories();
        favorites->getFavorites();
        pumpMessages(1);
    }

    // The workers loop on this flag, so joining them without clearing it would hang.
    running = false;
    for (auto& worker : workers)
        worker.join();

    // The favourites were built on the preset manager and have to go first.
    favorites.reset();
    presets.reset();
    pumpMessages(20);

    EXPECT_GT(loads, 0);
    EXPECT_GT(rescans.load(), 0);
}

} // namespace
} // namespace Verod::Plugin
