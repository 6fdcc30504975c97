// Cost of one block's ParameterManager::update() with the instrument's 408 parameters, for a
// number of parameters changed since the previous block, either by the editor (replayed on the
// audio thread, listeners and links included) or on the audio thread itself.
#include "Parameters/ParameterManager.h"
#include "Parameters/PhraseParamSet.h"
#include "Parameters/SampleParamSet.h"

#include "Parameters/TestProcessor.h"

#include <benchmark/benchmark.h>

#include <semaphore>
#include <thread>

namespace
{

constexpr int NUM_PARAMETERS = 408;

// The callbacks capture this object's address, so it has to stay where it was built and must not
// be copied. The processor is declared before the manager and therefore outlives it.
struct InstrumentSizedRegistry
{
    InstrumentSizedRegistry()
    {
        juce::Array<ParameterManager::ParamData> params;
        for (int phrase = 0; phrase < 5; ++phrase)
        {
            const PhraseParamSet set(phrase);
            params.addArray(set.getParams().data(), PhraseParamSet::NUM_PARAMETERS);
        }
        for (int key = 0; key < 14; ++key)
        {
            const SampleParamSet set(key);
            params.addArray(set.getParams().data(), SampleParamSet::NUM_PARAMETERS);
            // Ties each key's start and end by a minimum gap, so that changing one of them
            // exercises the link handling as well.
            manager.addLink({ "sampleStart_" + juce::String(key), "sampleEnd_" + juce::String(key), {},
                              ParameterManager::LinkInfo::MinGap, ParameterManager::LinkInfo::Normalised, 0.0f });
        }
        // Tops the list up with plain parameters until it reaches the full count, numbering them
        // from the current size.
        for (int i = params.size(); i < NUM_PARAMETERS; ++i)
            params.add(ParameterTest::floatParam("effect_" + juce::String(i), 0.0f, 100.0f, 50.0f, "%"));

        for (auto& param : params)
        {
            // Adding to a member gives each callback a visible effect, which the benchmarks later
            // keep from being optimised away.
            param.callback = [this](float value) { sink += value; };
            ids.add(param.id);
        }
        manager.addParams(params, processor, "verod_state", nullptr);
    }

    // Moves the first `count` parameters to a new position, different from the last one.
    void change(int count, int round)
    {
        // Alternating between two positions makes every round a real change. Repeating one value
        // could leave update() with nothing to do.
        const float position = (round % 2 == 0) ? 0.25f : 0.75f;
        for (int i = 0; i < count; ++i)
            manager.setNormValue(ids[i], position, true);
    }

    ParameterTest::TestProcessor processor;
    ParameterManager manager;
    juce::StringArray ids;
    float sink = 0.0f;
};

void BM_UpdateAfterEditorChanges(benchmark::State& state)
{
    // Declared first so that JUCE is still initialised while the registry is being destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    InstrumentSizedRegistry registry;
    const int count = static_cast<int>(state.range(0));

    // The editor's changes come from a thread of its own, so update() replays them.
    std::binary_semaphore changeRequested { 0 }, changeDone { 0 };
    std::atomic<bool> running { true };
    int round = 0;
    std::thread editor([&] {
        for (;;)
        {
            // The semaphore pair makes the two threads take turns, so the plain round counter is
            // never read and written at the same time.
            changeRequested.acquire();
            if (!running.load())
                return;
            registry.change(count, round);
            changeDone.release();
        }
    });

    // Clears whatever registration left pending, so that it is not charged to the first measured
    // update.
    registry.manager.update();
    for (auto _ : state)
    {
        state.PauseTiming();
        ++round;
        changeRequested.release();
        // Timing resumes only once the editor has made all its changes, so the measured call sees
        // the full set.
        changeDone.acquire();
        state.ResumeTiming();

        registry.manager.update();
    }

    // The flag is cleared before the wake-up, so the editor sees it on its next pass and returns
    // instead of making another change.
    running.store(false);
    changeRequested.release();
    editor.join();
    benchmark::DoNotOptimize(registry.sink);
}

void BM_UpdateAfterAudioThreadChanges(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    InstrumentSizedRegistry registry;
    const int count = static_cast<int>(state.range(0));
    int round = 0;

    registry.manager.update();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Made on the same thread that calls update(), and outside the timed section, so only the
        // update itself is measured.
        registry.change(count, ++round);
        state.ResumeTiming();

        registry.manager.update();
    }
    benchmark::DoNotOptimize(registry.sink);
}

} // namespace

// The argument 0 gives the cost of an update with nothing changed, a baseline for the 1, 50 and
// 408 changes.
BENCHMARK(BM_UpdateAfterEditorChanges)->Arg(0)->Arg(1)->Arg(50)->Arg(NUM_PARAMETERS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAfterAudioThreadChanges)->Arg(0)->Arg(1)->Arg(50)->Arg(NUM_PARAMETERS)->Unit(benchmark::kMicrosecond);
