// Editor figures: how long the editor takes to build (off screen, so without the OpenGL
// context), and how long the preset browser takes to follow a preset change over a library of
// 2,000 presets. Run under xvfb-run -a; a temporary HOME holds the bank and the library.
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "UI/Layout/PluginEditor.h"
#include "UI/Preset/PresetWindow.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
// Not owned: points at the processor local to main, and is set only while the benchmarks run,
// because benchmark functions receive nothing but their state.
Verod::Plugin::PluginAudioProcessor* g_processor = nullptr;

void BM_EditorOpen(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto editor = std::make_unique<Verod::Plugin::PluginEditor>(*g_processor);
        benchmark::DoNotOptimize(editor.get());
        // The processor is told while the editor still exists. This call and the editor's
        // destruction count towards the measured time.
        g_processor->editorBeingDeleted(editor.get());
        editor.reset();
    }
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond);

void BM_PresetBrowserFollowsPresetChange(benchmark::State& state)
{
    auto& presets = *g_processor->getPresetManager();
    Verod::UI::Preset::PresetWindow window(presets, *g_processor->getFavoritesManager());
    window.setBounds(0, 0, 555, 548);
    const auto all = presets.getPresetsInCategory(PresetManager::AllCat);
    state.counters["presets"] = static_cast<double>(all.size());
    int index = 0;
    for (auto _ : state)
    {
        // Steps to the next preset on each pass and wraps after the last, so 1999 is followed by 0
        // in a list of 2,000. The list must not be empty, since its size is the divisor.
        window.presetChanged(all[index]);
        index = (index + 1) % all.size();
    }
}
BENCHMARK(BM_PresetBrowserFollowsPresetChange)->Unit(benchmark::kMicrosecond);

void BM_PresetBrowserBuild(benchmark::State& state)
{
    auto& presets = *g_processor->getPresetManager();
    for (auto _ : state)
    {
        Verod::UI::Preset::PresetWindow window(presets, *g_processor->getFavoritesManager());
        window.setBounds(0, 0, 555, 548);
        benchmark::DoNotOptimize(&window);
    }
}
BENCHMARK(BM_PresetBrowserBuild)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // Only picks an unused name; the folder itself is made by the next call.
    const auto home = juce::File::createTempFile("verod-editor-bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // By the XDG convention this variable takes precedence over HOME/.config, so it could lead
    // paths out of the temporary home.
    unsetenv("XDG_CONFIG_HOME");
    {
        juce::ScopedJuceInitialiser_GUI juce;
        using Processor = Verod::Plugin::PluginAudioProcessor;
        const auto kits = Processor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        kits.createDirectory();
        Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14)).writeTo(kits.getChildFile("Fixture.sbe"));
        juce::MemoryBlock bytes;
        {
            // A short-lived processor supplies the state bytes that every preset file shares.
            Processor first;
            first.getStateInformation(bytes);
        }
        // 2,000 presets in 20 categories.
        for (int i = 0; i < 2000; ++i)
        {
            // Preset 27 becomes "Category 7/Preset 0027.cvlp"; the padding makes name order match
            // number order.
            const auto file = Processor::getPresetRootDirectory()
                                  .getChildFile("Category " + juce::String(i % 20))
                                  .getChildFile("Preset " + juce::String(i).paddedLeft('0', 4) + ".cvlp");
            file.getParentDirectory().createDirectory();
            file.replaceWithData(bytes.getData(), bytes.getSize());
        }
        // Created once the bank and presets are on disk, and destroyed before the JUCE initialiser
        // declared above it.
        Processor processor;
        g_processor = &processor;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_processor = nullptr;
    }
    home.deleteRecursively();
    return 0;
}
