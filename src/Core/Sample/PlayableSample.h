#pragma once

#include "Core/DataStructure/CircularBuffer.h"
#include "Core/Sample/ModifierState.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Core/Sample/SampleRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

namespace Verod::Core::Sample
{
// One voice's per-key settings, written on the audio thread by the parameter callbacks and
// read there by the voice, its renderer and the sampler.
struct TemporaryProperties
{
    float Attack = 0.002f;  // seconds
    float Release = 0.1f;   // seconds
    float Pan = 0.0f;       // -1 left .. +1 right
    float Gain = 1.0f;      // linear
    float Pitch = 0.0f;     // semitones
    // Semitones: the lowest Pitch the phrases' pitch LFO may give the key while its settings
    // stay, when one may move it; the key's engine is built to hold it.
    std::optional<float> LowestPitch;
    float Fine = 0.0f;      // semitones: the fine-tune parameter's cents divided by 100
    float Formant = 0.0f;   // semitones
    float Start = 0.0f;     // fraction of the resampled length
    float End = 1.0f;       // fraction of the resampled length
    bool IsForward = true;
    bool IsLooping = true;
    bool IsPendulum = false;
    std::optional<int> ChokeGroup;
    std::optional<float> Speed; // stretch multiplier: 0.5 double speed, 2 half speed
    bool IsLatched = false;
    bool IsBpmWarp = true;
    float Fade = 2.0f; // milliseconds of the loop-seam fade
};

struct SoundState
{
    bool IsPlaying = false;
    int MidiChannel = 0;
    float Position = 0.0f;
};

// One voice: the sample bound to a key, its settings, an amplitude envelope, pan and gain, and
// the renderer that makes its time-stretched audio. Starting a sounding voice keeps 10 ms of
// the old sound as a faded tail under the new note, so a retrigger does not click.
//
// start only records the note; rendering that tail and resetting the renderer wait for the
// voice's next render, which the sampler runs beside the other voices' instead of in the
// note-on. Any other call on the voice (stop, another start, the end of the block) does that
// work first, so the result is the same as if start had done it at once.
//
// Threads: prepare runs on the preparing thread before the voice is reachable from the audio
// thread. renderNextBlock and runAhead run on the audio thread or on one of the sampler's render
// workers, which the audio thread waits for before it touches the voice again, so one thread at
// a time uses the voice; everything else runs on the audio thread. Nothing is allocated while
// rendering.
class PlayableSample
{
public:
    static constexpr float k_tailLengthSeconds = 0.01f;

    explicit PlayableSample(std::shared_ptr<Sample> sample);

    PlayableSample(const PlayableSample&) = delete;
    PlayableSample& operator=(const PlayableSample&) = delete;

    // Blocks until the sample is decoded and resampled for the context. engineFloor: the lowest
    // combined factor (stretch times pitch) its engines hold; lower ones play at it.
    // shortestStretch: the shortest stretch its delay line holds (see SampleRenderer). False,
    // leaving the voice unprepared, when the sample's audio failed to decode or cannot be
    // resampled for it, or when its engines cannot be created; throws when memory or a thread for
    // it cannot be had.
    bool prepare(const SampleRenderContext& context, float engineFloor = SampleRenderer::k_minCombinedFactor,
                 float shortestStretch = SampleRenderer::k_lowestLineStretch);
    // context must stay alive until the voice's next render, stop, start or end of block.
    // framesLeftInBlock: the frames from the start to the end of the host's block, when known.
    void start(const SampleRenderContext& context, const ModifierState& modifiers, int midiChannel,
               int framesLeftInBlock = 0);
    // true: release through the envelope; false: silence at once.
    void stop(bool allowTailOff);
    // Adds the voice into output frames startSample .. startSample + numSamples - 1. False, with
    // nothing rendered, while the sample's decoded audio is not available. With tailOutput, the
    // retriggered note's fading tail goes there instead of into output, so a caller can add the
    // two in the order rendering straight into one buffer would have.
    bool renderNextBlock(juce::AudioBuffer<float>& output, int startSample, int numSamples,
                         const SampleRenderContext& context, const ModifierState& modifiers,
                         juce::AudioBuffer<float>* tailOutput = nullptr);
    // stepsRunAhead: the caller runs runAhead after each block's end (see SampleRenderer).
    void notifyEndOfBuffer(int blockFrames = 0, bool stepsRunAhead = false)
    {
        applyPendingStart();
        m_renderer->notifyEndOfBuffer(blockFrames, stepsRunAhead);
    }
    // The engine steps due in the next block that runAhead runs before it; on a worker between
    // blocks, while nothing else touches the voice.
    int stepsAhead() const noexcept { return m_renderer != nullptr ? m_renderer->stepsAhead() : 0; }
    void runAhead() noexcept { m_renderer->runAhead(); }
    // A start whose tail and reset are still to be done: the voice's next render costs more.
    bool hasPendingStart() const noexcept { return m_pendingStart.has_value(); }
    // About how much engine work (in engine steps) the next render of numSamples frames does:
    // with a pending start, the old sound's tail and the new note's priming.
    int expectedWork(int numSamples) const noexcept;

    TemporaryProperties& getTemporaryProperties() noexcept { return m_temporaryProperties; }
    const TemporaryProperties& getTemporaryProperties() const noexcept { return m_temporaryProperties; }
    const SoundState& getState() const noexcept { return m_state; }
    const Sample& getSample() const noexcept { return *m_sample; }
    std::shared_ptr<Sample> getSamplePtr() const { return m_sample; }
    bool isPrepared() const noexcept { return m_preparedForPreProcessedData; }
    // Whether the last preparation of its engines failed for want of memory.
    bool ranOutOfMemory() const noexcept { return m_renderer->ranOutOfMemory(); }
    // The lowest combined factor the voice's engines hold; 0 before prepare.
    float getEngineFloor() const noexcept { return m_renderer->getFloor(); }
    // The shortest stretch the voice's delay line holds; 0 before prepare.
    float getShortestStretch() const noexcept { return m_renderer->getShortestStretch(); }

private:
    void updateEnvelopeParameters();
    void makeTail(const SampleRenderContext& context, const ModifierState& modifiers);
    void applyPendingStart();
    void mixTail(juce::AudioBuffer<float>& output, int startSample, int numSamples);
    void finish();

    struct PendingStart
    {
        const SampleRenderContext* Context = nullptr;
        ModifierState Modifiers;
        int MidiChannel = 0;
        bool WithTail = false;
        int FramesLeftInBlock = 0;
    };

    std::shared_ptr<Sample> m_sample;
    std::optional<PendingStart> m_pendingStart;
    int m_tailLengthInSamples = 0;
    bool m_isSilent = true;
    // Whether the note has put out a frame since it started.
    bool m_soundedSinceStart = false;
    bool m_preparedForPreProcessedData = false;
    std::unique_ptr<SampleRenderer> m_renderer;
    SoundState m_state;
    juce::ADSR m_envelope;
    double m_sampleRate = 0.0;
    TemporaryProperties m_temporaryProperties;
    juce::AudioBuffer<float> m_renderBuffer;
    DataStructure::CircularBuffer<float> m_tailRing;
    juce::AudioBuffer<float> m_tailMixBuffer;
    // Receives the old note's last 10 ms; apart from m_tailMixBuffer, which carries an older
    // tail into that same render.
    juce::AudioBuffer<float> m_tailRenderBuffer;
};
} // namespace Verod::Core::Sample
