#pragma once

#include "Core/DSP/Effects/StateFadeEffect.h"
#include "Core/DSP/Effects/XFadeEffect.h"
#include "Core/DataStructure/CircularBuffer.h"
#include "Core/Music/Key.h"
#include "Core/Sample/ModifierState.h"
#include "Core/Sample/SamplePlayHead.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Core/Sample/StandbyEnginePool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

class CVorarorarProV3DirectIf;

namespace Verod::Core::Sample
{
class PlayableSample;

// Turns one voice's resampled sample into frames that follow the target key and tempo. It
// reads through play heads, delays what it reads by 5 ms ahead of two gain stages, and drives
// the time-stretch engine one cycle at a time: feed one input block, run the announced process
// steps spread over the following host blocks, collect, set the factors for the next cycle.
//
// A note start swaps the engine that played for a reset one from the pool its voices share
// (StandbyEnginePool), so it rarely resets an engine where it renders.
//
// Threads: prepare runs on the preparing thread before the voice is published. render and reset
// (at a note start) run on whichever thread renders the voice: the audio thread, or a render
// worker that the audio thread waits for; runAhead on a worker between blocks, or on the audio
// thread when the next block comes first; notifyEndOfBuffer and stepsAhead on the audio thread.
// One thread at a time uses the renderer. Nothing is allocated while rendering: play heads move
// between the active list and the spare nodes prepare made.
class SampleRenderer
{
public:
    // Most frames one render produces: a longer request is answered in pieces (the voice asks
    // again for the rest), so the output ring is sized by this and the engine's largest return.
    static constexpr int k_maxRenderFrames = 8192;
    static constexpr float k_minSeamFadeMs = 2.0f;
    static constexpr float k_delayMs = 5.0f;
    static constexpr float k_regionFadeInMs = 50.0f;
    // The lowest combined factor (stretch times pitch) any voice plays; lower ones are clamped.
    static constexpr float k_minCombinedFactor = 0.05f;
    // The shortest stretch a delay line is ever sized for. Its line is longer than the longest
    // any voice holds (see prepare), so a note stretched shorter still plays through that one.
    static constexpr float k_lowestLineStretch = 1.0f / 256.0f;
    // What priming the engine for a note costs in engine steps of a typical voice (profiled at
    // 48 kHz: a step 10 to 25 us, priming 75 to 130 us).
    static constexpr int k_primingSteps = 8;

    explicit SampleRenderer(const PlayableSample& voice);
    ~SampleRenderer();

    SampleRenderer(const SampleRenderer&) = delete;
    SampleRenderer& operator=(const SampleRenderer&) = delete;

    // Builds the engines and buffers for the format, for combined factors down to floor (at
    // least k_minCombinedFactor): lower ones play at the floor. The delay line holds what notes
    // stretched down to shortestStretch need; a note stretched shorter plays through the longest
    // line it holds, its onset that much earlier. False, with the reason on the error stream,
    // when the engines cannot be created; std::bad_alloc when a buffer cannot be allocated.
    bool prepare(const SampleRenderContext& context, float floor = k_minCombinedFactor,
                 float shortestStretch = k_lowestLineStretch);
    // Whether the last prepare returned false because the engines could not get their memory.
    bool ranOutOfMemory() const noexcept { return m_ranOutOfMemory; }
    // A new play head from the region and direction settings, empty rings and a freshly reset
    // engine. Does nothing while the sample has no resampled audio. framesLeftInBlock: the
    // frames from the note's start to the end of the host's block it starts in, when known (a
    // block split by later events renders it in several calls); 0 when not.
    void reset(int framesLeftInBlock = 0);

    // Returns the frames placed at the start of output (resized to the sample's channels and
    // that many frames), at most numSamples; 0 once the voice has nothing more.
    int render(juce::AudioBuffer<float>& output, int numSamples, const SampleRenderContext& context,
               const ModifierState& modifiers);

    bool isActive() const;
    // About how many engine steps a render of numSamples frames will run: the share of the cycle
    // due by its end, and the rest of the cycle with the next one's feed when the output waiting
    // cannot cover it; a note's first render primes the engine instead (expectedStartSteps).
    int expectedSteps(int numSamples) const noexcept;
    // About what a note's first render costs: the priming, and the share of the first cycle that
    // this renderer's last note start ran with it (a short primed start runs tens of steps of
    // its first cycle there, often over a hundred; a steady block a few). Starts are claimed
    // early by it.
    int expectedStartSteps() const noexcept { return k_primingSteps + m_lastStartSteps; }
    // blockFrames: the length of the host's block that ended, which the next one is expected to
    // have; 0 when not known. stepsRunAhead: from now on the caller runs runAhead after each
    // block's end, so renders leave the steps due in their frames to it and run only those a
    // collect cannot do without.
    void notifyEndOfBuffer(int blockFrames = 0, bool stepsRunAhead = false) noexcept
    {
        m_blockEnded = true;
        m_framesLeftInBlock = 0;
        m_runAhead = stepsRunAhead;
        if (blockFrames > 0)
            m_blockFrames = std::min(blockFrames, k_maxRenderFrames);
    }
    // The engine steps due by the end of the next block (taken to be as long as the last) that
    // have not run; runAhead runs them. Between two blocks, beside the audio thread: a step
    // reads and writes only this voice's engine, and runs alike whenever it runs between the
    // cycle's feed and its collect.
    int stepsAhead() const noexcept;
    void runAhead() noexcept;
    float getPlayheadPosition() const;

    // Largest input request of the engine, for the voice's scratch buffer; 0 before prepare.
    int getMaxFramesNeeded() const;
    // The lowest combined factor the engine takes; 0 before prepare.
    float getFloor() const noexcept { return m_floor; }
    // The shortest stretch the delay line holds; 0 before prepare.
    float getShortestStretch() const noexcept { return m_shortestStretch; }

private:
    // Tests reach the delay line and the dip in front of the engine through it.
    friend class SampleRendererDipProbe;
    // Tests read how a cycle's steps are paced over the blocks through it.
    friend class SampleRendererCycleProbe;

    enum CycleState
    {
        Prime = 0,
        Collect = 1,
        Feed = 2,
    };

    int msToSamples(float ms) const noexcept;
    // The delay line's length for a note at this stretch, before the longest line clamps it.
    static int delayFramesFor(float stretch, double sampleRate) noexcept;
    // The length the next block is expected to have: the host's last, or this render's if longer.
    int nextBlockFrames(int numSamples) const noexcept;
    int feed(juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& data);
    // Empties the delay line and fills it with the silence that starts a note at this stretch.
    void primeDelayLine(float stretch);
    void delayAndShape(juce::AudioBuffer<float>& buffer, int numFrames);
    int modifierDipFrames() const noexcept;
    // Starts the dip that hides a play-head switch, once the line's length for the note is known.
    void startModifierDip() noexcept;
    void collectInto(int numFrames);
    void flushInto(int numFrames);
    void applyFactors(float stretch, float& pitch, float envelope);
    void runSteps(int count);
    // Frames the blocks after this one play up to and including the one that collects next, for
    // blocks of this length.
    int framesThroughNextCollect(int numSamples) const;
    // Steps of the current cycle due once numFrames more of it have played, and not yet run.
    int stepsDueAfter(int numFrames) const noexcept;
    // Counts numFrames played in the current cycle and runs the steps due by then, unless they
    // are run ahead.
    void advanceCycle(int numFrames);
    // Whether the current cycle's steps may run ahead of the renders they are due in.
    bool stepsMayRunAhead() const noexcept;

    void handleStretchModifierIfPresent(const ModifierState& modifiers);
    void handleInverseModifierIfPresent(const ModifierState& modifiers);
    void popPlayHead(std::function<bool(SamplePlayHead&)> predicate);
    // Appends a copy of head, reusing a spare list node when there is one.
    void pushPlayHead(const SamplePlayHead& head);

    void destroyEngines();

    const PlayableSample& m_voice;
    const Music::Key m_percussiveTargetKey;
    DataStructure::CircularBuffer<float> m_inputDelay;
    DataStructure::CircularBuffer<float> m_inputRing;
    DataStructure::CircularBuffer<float> m_outputRing;
    juce::AudioBuffer<float> m_processedBuffer;
    double m_sampleRate = 0.0;
    int m_numChannels = 0;
    float m_floor = 0.0f;
    float m_shortestStretch = 0.0f;
    bool m_ranOutOfMemory = false;
    // Frames the delay line holds since the note's start: 5 ms divided by the note's stretch, at
    // most m_longestDelay.
    int m_delayLength = 0;
    int m_longestDelay = 0;
    // The most frames one feed asks for (the engine's largest request or its priming).
    int m_largestRequest = 0;
    // A modifier's dip asked for before the line was sized for the note (see startModifierDip).
    bool m_dipAwaitsPriming = false;
    std::list<SamplePlayHead> m_playHeads;
    // Nodes of removed heads, kept for reuse so note starts and modifiers need not allocate.
    std::list<SamplePlayHead> m_sparePlayHeads;
    bool m_freshReset = false;
    bool m_blockEnded = false;
    // The host's last block length (0 until a block end told it); kept through resets.
    int m_blockFrames = 0;
    // Frames still to render in the block a note started in, when the start told them; 0 after
    // that block or when not known.
    int m_framesLeftInBlock = 0;
    // Whether the steps due in a block run ahead of it (see notifyEndOfBuffer).
    bool m_runAhead = false;
    int m_cycleState = Prime;
    // Frames over which the current cycle's steps are spread.
    int m_cycleFrames = 0;
    int m_cycleSteps = 0;
    int m_stepsLeft = 0;
    // Frames played since the current cycle's steps were announced.
    int m_cycleElapsed = 0;
    // Engine steps run so far (wrapping), and how many the last note's first render ran; kept
    // through resets.
    std::uint32_t m_stepsRun = 0;
    int m_lastStartSteps = 0;
    // Factors the engine accepted last; kept when it refuses new ones.
    float m_lastStretch = 1.0f;
    float m_lastPitch = 1.0f;
    float m_lastEnvelope = 1.0f;
    DSP::Effects::XFadeEffect m_xfade;
    DSP::Effects::StateFadeEffect m_stateFade;

    CVorarorarProV3DirectIf* m_stretcher = nullptr;
    // Whether the engine was handed anything since it was made or last reset.
    bool m_stretcherPlayed = false;
    std::shared_ptr<StandbyEnginePool> m_standbys;
};
} // namespace Verod::Core::Sample
