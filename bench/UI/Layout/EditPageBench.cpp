// Time to open the edit page: the page with its three sections (about forty bound widgets), the
// waveform of the edited key and its onset analysis, built off screen as the editor builds it on
// every opening. The bank holds fourteen two-second stereo samples with a struck note every
// quarter second, so the onset analysis has work to do. Run under xvfb-run -a; a temporary HOME
// holds the bank.
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "UI/Layout/EditSection.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace
{
Verod::Plugin::PluginAudioProcessor* g_processor = nullptr;

void BM_EditPageOpen(benchmark::State& state)
{
    for (auto _ : state)
    {
        Verod::UI::Layout::EditSection page(*g_processor);
        page.setSize(1224, 693);
        benchmark::DoNotOptimize(&page);
    }
}
BENCHMARK(BM_EditPageOpen)->Unit(benchmark::kMillisecond);

// The page drawn once at the editor's normal scale, as its first frame after opening.
void BM_EditPageFirstPaint(benchmark::State& state)
{
    Verod::UI::Layout::EditSection page(*g_processor);
    page.setSize(1224, 693);
    for (auto _ : state)
    {
        auto image = page.createComponentSnapshot(page.getLocalBounds());
        benchmark::DoNotOptimize(image.getPixelData());
    }
}
BENCHMARK(BM_EditPageFirstPaint)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const auto home = juce::File::createTempFile("verod-editpage-bench");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    {
        juce::ScopedJuceInitialiser_GUI juce;
        using Processor = Verod::Plugin::PluginAudioProcessor;
        const auto kits = Processor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        kits.createDirectory();
        Verod::Test::WavDescription wav;
        wav.NumChannels = 2;
        wav.NumFrames = 96000;
        wav.Value = [](int channel, int frame)
        {
            const int sinceStrike = frame % 12000;
            const double decay = std::exp(-static_cast<double>(sinceStrike) / 1500.0);
            return static_cast<float>(0.6 * decay * std::sin(2.0 * 3.14159265358979 * (220.0 + 110.0 * channel) * frame / 48000.0));
        };
        Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14), wav)
            .writeTo(kits.getChildFile("Fixture.sbe"));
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
