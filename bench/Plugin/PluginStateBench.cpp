/*
 * Times preset library scans and a preferences save against real files in a scratch folder. Each
 * benchmark builds its own folder and data before the timed loop and deletes the folder after it,
 * so the cost of creating files stays out of the figures. The program's entry point creates the
 * JUCE message manager before any benchmark runs and tears it down last.
 */
#include "Plugin/FavoritesManager.h"
#include "Plugin/PluginStateFixtures.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{

using BenchProcessor = Verod::Plugin::Testing::FakeStateProcessor;

// A fresh UUID in the name keeps repeated calls and parallel runs from sharing files.
juce::File makeScratchFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("verod_state_bench_" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

// 1,000 preset files in 20 category folders.
juce::File makeLibrary(const juce::File& folder)
{
    const auto root = folder.getChildFile("Presets");
    juce::MemoryBlock state;
    {
        // The stream trims the block to the bytes written when it is destroyed, so this scope must
        // close before the size is read.
        juce::MemoryOutputStream stream(state, false);
        juce::ValueTree("verod_state").writeToStream(stream);
    }
    for (int index = 0; index < 1000; ++index)
    {
        // Index 27 becomes "Category 7/Preset 27.cvp"; each category receives 50 files.
        const auto file = root.getChildFile("Category " + juce::String(index % 20) + "/Preset " + juce::String(index) + ".cvp");
        file.getParentDirectory().createDirectory();
        file.replaceWithData(state.getData(), state.getSize());
    }
    return root;
}

// A rescan that finds nothing new: what the watcher thread does every second.
void BM_RescanOfThousandPresets(benchmark::State& state)
{
    const auto folder = makeScratchFolder();
    const auto root = makeLibrary(folder);
    BenchProcessor processor;
    PresetManager presets(processor, processor.parameters, root, ".cvp;.cvlp", nullptr);

    for (auto _ : state)
        presets.rescanAndUpdate();

    state.counters["presets"] = (double) presets.getPresetsInCategory(PresetManager::AllCat).size();
    folder.deleteRecursively();
}
BENCHMARK(BM_RescanOfThousandPresets)->Unit(benchmark::kMillisecond);

// The first scan of a library, as at start-up.
void BM_FirstScanOfThousandPresets(benchmark::State& state)
{
    const auto folder = makeScratchFolder();
    const auto root = makeLibrary(folder);
    BenchProcessor processor;

    for (auto _ : state)
    {
        // A new manager per iteration, so no earlier scan's results carry over; its destruction is
        // timed too.
        PresetManager presets(processor, processor.parameters, root, ".cvp;.cvlp", nullptr);
        benchmark::DoNotOptimize(presets.getNumCategories());
    }
    folder.deleteRecursively();
}
BENCHMARK(BM_FirstScanOfThousandPresets)->Unit(benchmark::kMillisecond);

// One save of the preferences file holding 500 favourites (the file is replaced atomically
// and flushed to disk).
void BM_PreferencesSaveWithFiveHundredFavourites(benchmark::State& state)
{
    const auto folder = makeScratchFolder();
    Verod::Preferences preferences(folder.getChildFile("settings.pref").getFullPathName(), nullptr);
    {
        // The write lock covers only the tree edit and is released before the timed saves.
        const juce::ScopedWriteLock lock(preferences.m_lock);
        juce::ValueTree favourites(FavoritesManager::FavoriteId);
        for (int index = 0; index < 500; ++index)
            favourites.appendChild(juce::ValueTree(juce::Identifier("Favourite preset " + juce::String(index))), nullptr);
        preferences.m_tree.appendChild(favourites, nullptr);
    }

    for (auto _ : state)
        benchmark::DoNotOptimize(preferences.saveToDisk());

    // Must be read before the folder is deleted.
    state.counters["bytes"] = (double) folder.getChildFile("settings.pref").getSize();
    folder.deleteRecursively();
}
BENCHMARK(BM_PreferencesSaveWithFiveHundredFavourites)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    juce::MessageManager::getInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Objects registered for deletion at shutdown may still use the message manager, so they go
    // first.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
