/*
 * Plays one voice of a sample: frames from the renderer get pan, envelope and gain and are added
 * to the caller's buffer. prepare does the waiting and the allocating and has to succeed before a
 * render. start only records a request; the next render, stop or start carries it out through
 * applyPendingStart. If the replaced note was sounding, its next stretch is rendered with a fade
 * into m_tailRing, and mixTail adds that under the new note. finish returns the voice to silence.
 */
#include "Core/Sample/PlayableSample.h"
#include "Core/Util/ResidentMemory.h"

#include "Core/DSP/Effects/PanEffect.h"
#include "Core/Error.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Verod::Core::Sample
{
namespace
{
// Scratch frames reserved for the renderer's engine input and one piece of a block.
constexpr int k_minRenderBufferFrames = 8192;
// How long prepare sleeps between looks at loading or resampling that is still running.
constexpr auto k_pollInterval = std::chrono::milliseconds(1);
constexpr int k_tailChannels = 2;
} // namespace

PlayableSample::PlayableSample(std::shared_ptr<Sample> sample) : m_sample(std::move(sample))
{
    // Built last: the renderer reads this voice's settings as soon as it exists.
    m_renderer = std::make_unique<SampleRenderer>(*this);
}

// Runs at preparation, at each applied start and in each render, so a changed Attack or Release
// also reaches a note that is already sounding.
void PlayableSample::updateEnvelopeParameters()
{
    m_envelope.setParameters({ m_temporaryProperties.Attack, 0.1f, 1.0f, m_temporaryProperties.Release });
}

// Sleeps until decoding and resampling are done, so it must not run on the audio thread. Returns
// false when the sample's audio cannot be had at this rate or the renderer cannot be prepared.
bool PlayableSample::prepare(const SampleRenderContext& context, float engineFloor, float shortestStretch)
{
    // Cleared first and set again only near the end, so a preparation that fails part way leaves
    // the voice marked as not ready, which renderNextBlock asserts on.
    m_preparedForPreProcessedData = false;
    m_sampleRate = context.CurrentSampleRate;
    m_envelope.setSampleRate(context.CurrentSampleRate);
    updateEnvelopeParameters();

    if (!m_sample->hasOriginalData())
        m_sample->loadOriginalData();
    const SampleOriginalData* originalData = m_sample->getOriginalData();
    while (!originalData->isLoaded())
        std::this_thread::sleep_for(k_pollInterval);
    // A sample that failed to decode never gets resampled data: waiting for it would never end.
    if (!originalData->isSuccessfullyLoaded())
    {
        Error() << "The voice of \"" << m_sample->getRecord().Name << "\" cannot be set up: its audio does not decode";
        return false;
    }

    while (!m_sample->preProcess(context))
    {
        // Only a resampling for this rate that is still running is worth waiting for; without
        // one (the audio could not be decoded again, or not resampled) none is coming.
        const SamplePreProcessedData* data = m_sample->getPreProcessedData();
        // Data for another rate counts as none: with 44100 Hz data present and 48000 Hz asked for,
        // the wait ends here.
        if (data == nullptr || data->getContext().CurrentSampleRate != context.CurrentSampleRate
            || (data->isDone() && data->getBuffer() == nullptr))
        {
            Error() << "The voice of \"" << m_sample->getRecord().Name
                    << "\" cannot be set up: its audio cannot be decoded and resampled to "
                    << context.CurrentSampleRate << " Hz";
            return false;
        }
        std::this_thread::sleep_for(k_pollInterval);
    }

    // Comes before the buffer is sized, because the renderer then knows how many frames it may
    // need at once.
    if (!m_renderer->prepare(context, engineFloor, shortestStretch))
        return false;
    m_renderBuffer.setSize(context.CurrentNumChannels,
                           std::max(k_minRenderBufferFrames, m_renderer->getMaxFramesNeeded()));

    m_isSilent = true;
    // A start left from before is dropped along with the context pointer it holds.
    m_pendingStart.reset();
    m_preparedForPreProcessedData = true;
    m_tailLengthInSamples = static_cast<int>(static_cast<double>(k_tailLengthSeconds) * context.CurrentSampleRate);
    m_tailRing.allocate(k_tailChannels, 2 * m_tailLengthInSamples);
    m_tailMixBuffer.setSize(k_tailChannels, m_tailLengthInSamples);
    m_tailRenderBuffer.setSize(k_tailChannels, m_tailLengthInSamples);
    // All of this is used on the audio thread: resident now, so no first touch faults there.
    Util::makeResident(m_renderBuffer);
    Util::makeResident(m_tailMixBuffer);
    Util::makeResident(m_tailRenderBuffer);
    return true;
}

// Renders the old note onward by one tail length and fades it out, so that a restart does not cut
// it off. The render also mixes in what is left of an earlier tail, which then fades with this
// one.
void PlayableSample::makeTail(const SampleRenderContext& context, const ModifierState& modifiers)
{
    CORE_ASSERT(m_tailLengthInSamples > 0);
    CORE_ASSERT(m_tailMixBuffer.getNumSamples() >= m_tailLengthInSamples);
    // The tail stage is two-channel; other layouts restart without one.
    if (context.CurrentNumChannels != k_tailChannels)
        return;

    // renderNextBlock adds to its output, so old contents would end up in the tail.
    m_tailRenderBuffer.clear();
    renderNextBlock(m_tailRenderBuffer, 0, m_tailLengthInSamples, context, modifiers);
    const float length = static_cast<float>(m_tailLengthInSamples);
    for (int channel = 0; channel < k_tailChannels; ++channel)
    {
        float* samples = m_tailRenderBuffer.getWritePointer(channel);
        // A straight ramp from 1 towards 0: with a length of 480, frame 0 keeps its level, frame
        // 240 gets 0.5 and frame 479 about 0.002.
        for (int j = 0; j < m_tailLengthInSamples; ++j)
            samples[j] *= 1.0f - static_cast<float>(j) / length;
    }
    m_tailRing.put(m_tailRenderBuffer, 0, m_tailLengthInSamples);
}

// Keeps the address of the context, not a copy, so the context must live until the start is
// applied.
void PlayableSample::start(const SampleRenderContext& context, const ModifierState& modifiers, int midiChannel,
                           int framesLeftInBlock)
{
    // With two starts before a render, the first is applied here and its tail saves the note that
    // was sounding. It has put out no frame itself, so the second start is recorded without a
    // tail.
    applyPendingStart();
    // A note replaced before it put out a frame never sounded: it leaves no tail (which would
    // be its own onset faded out, at the cost of its first engine cycle in one block).
    m_pendingStart
        = PendingStart { &context, modifiers, midiChannel, !m_isSilent && m_soundedSinceStart, framesLeftInBlock };
    // What callers see of the note is there at once; the work waits for the next render.
    m_state.IsPlaying = true;
    m_state.MidiChannel = midiChannel;
    m_state.Position = 0.0f;
    m_isSilent = false;
}

// Counts the engine steps the next render is expected to take, without changing anything. It has
// to match applyPendingStart: a waiting start costs its own steps plus, if it leaves a tail, those
// for the whole tail length, whatever numSamples is.
int PlayableSample::expectedWork(int numSamples) const noexcept
{
    if (m_renderer == nullptr)
        return 0;
    if (!m_pendingStart.has_value())
        return m_renderer->expectedSteps(numSamples);
    const int tail = m_pendingStart->WithTail ? m_renderer->expectedSteps(m_tailLengthInSamples) : 0;
    return tail + m_renderer->expectedStartSteps();
}

void PlayableSample::applyPendingStart()
{
    if (!m_pendingStart.has_value())
        return;
    const PendingStart pending = *m_pendingStart;
    // Cleared before makeTail, whose render calls this method again and would otherwise recurse
    // without end.
    m_pendingStart.reset();
    if (pending.WithTail)
    {
        makeTail(*pending.Context, pending.Modifiers);
        // The old note's level now lives on in the tail, so the new attack begins from a reset
        // envelope.
        m_envelope.reset();
    }

    // start has set these already, but the tail's render moves the position and may even have
    // finished the voice.
    m_state.IsPlaying = true;
    m_state.MidiChannel = pending.MidiChannel;
    m_state.Position = 0.0f;
    updateEnvelopeParameters();
    m_envelope.noteOn();
    m_renderer->reset(pending.FramesLeftInBlock);
    m_isSilent = false;
    // Cleared after makeTail, since rendering the tail sets it.
    m_soundedSinceStart = false;
}

// Leaves m_tailRing alone, so a tail already made can still be mixed by later renders.
void PlayableSample::finish()
{
    m_state.IsPlaying = false;
    m_state.MidiChannel = 0;
    m_state.Position = 0.0f;
    m_envelope.reset();
    m_isSilent = true;
}

void PlayableSample::stop(bool allowTailOff)
{
    // Applied first so that the release meets the new note; left waiting, the start's noteOn would
    // come after the noteOff and undo it.
    applyPendingStart();
    if (!allowTailOff)
    {
        finish();
        return;
    }
    m_envelope.noteOff();
}

void PlayableSample::mixTail(juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // Takes what this block can use and leaves the rest: of 480 waiting frames a block of 128
    // mixes 128, and 352 stay for later calls.
    const int numSamplesToMix
        = std::min({ m_tailRing.getNumReadable(), numSamples, m_tailMixBuffer.getNumSamples() });
    if (numSamplesToMix <= 0)
        return;
    CORE_ASSERT(m_tailMixBuffer.getNumSamples() >= numSamplesToMix);
    m_tailRing.get(m_tailMixBuffer, 0, numSamplesToMix);
    const float* left = m_tailMixBuffer.getReadPointer(0);
    const float* right = m_tailMixBuffer.getReadPointer(1);
    if (output.getNumChannels() >= 2)
    {
        output.addFrom(0, startSample, left, numSamplesToMix);
        output.addFrom(1, startSample, right, numSamplesToMix);
        return;
    }
    // Half the sum, so a tail that is equal on both sides keeps its level in mono.
    float* mono = output.getWritePointer(0, startSample);
    for (int i = 0; i < numSamplesToMix; ++i)
        mono[i] += 0.5f * (left[i] + right[i]);
}

// Adds to the output and does not clear it. Returns false when the sample's audio is not
// available, and true otherwise, even if the renderer had no frames to give.
VEROD_AVX2_CLONES bool PlayableSample::renderNextBlock(juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                     const SampleRenderContext& context, const ModifierState& modifiers,
                                     juce::AudioBuffer<float>* tailOutput)
{
    // Comes before mixTail, so a tail made here is already heard from this block's first frame.
    applyPendingStart();
    const int numChannels = output.getNumChannels();
    CORE_ASSERT(numChannels == context.CurrentNumChannels);

    // Unlike prepare, this does not wait: the load is requested, the block gets neither note nor
    // tail, and a later call looks again.
    if (!m_sample->hasOriginalData())
    {
        m_sample->loadOriginalData();
        return false;
    }
    const SampleOriginalData* originalData = m_sample->getOriginalData();
    CORE_ASSERT(originalData != nullptr);
    if (!originalData->isSuccessfullyLoaded())
        return false;
    CORE_ASSERT(m_preparedForPreProcessedData);
    CORE_ASSERT(m_renderer != nullptr);

    // The last argument keeps the memory reserved in prepare as long as the block fits in it, so
    // the audio thread does not allocate.
    m_renderBuffer.setSize(numChannels, numSamples, false, false, true);
    CORE_ASSERT(m_renderBuffer.getNumSamples() >= numSamples);
    CORE_ASSERT(m_renderBuffer.getNumChannels() >= 1);
    updateEnvelopeParameters();
    const DSP::Effects::PanEffect pan(DSP::Effects::PanEffect::PanMode::EqualPower, m_temporaryProperties.Pan);

    // The tail got the old note's pan, envelope and gain when it was rendered, so it is added as
    // it is. A separate tailOutput is written at the same startSample and needs room for the same
    // range.
    mixTail(tailOutput != nullptr ? *tailOutput : output, startSample, numSamples);

    int position = startSample;
    int left = numSamples;
    while (left > 0)
    {
        // The renderer may give fewer frames than asked: 300 of 512 moves position on by 300 and
        // asks for the other 212. Zero ends the loop, which would otherwise never finish.
        const int asked = left;
        const int numRenderedSamples = m_renderer->render(m_renderBuffer, asked, context, modifiers);
        if (numRenderedSamples == 0)
            break;
        CORE_FATAL_CHECK(numRenderedSamples > 0);

        pan.process(m_renderBuffer);
        const float gain = m_temporaryProperties.Gain;
        const float* renderedLeft = m_renderBuffer.getReadPointer(0);
        const float* renderedRight = m_renderBuffer.getNumChannels() >= 2 ? m_renderBuffer.getReadPointer(1) : nullptr;
        if (numChannels >= 2)
        {
            float* outLeft = output.getWritePointer(0, position);
            float* outRight = output.getWritePointer(1, position);
            for (int i = 0; i < numRenderedSamples; ++i)
            {
                // Drawn once per frame and shared by both sides; a draw per channel would run the
                // envelope at double speed.
                const float envelope = m_envelope.getNextSample();
                const float l = renderedLeft[i] * envelope * gain;
                outLeft[i] += l;
                outRight[i] += renderedRight != nullptr ? renderedRight[i] * envelope * gain : l;
            }
        }
        else
        {
            float* out = output.getWritePointer(0, position);
            for (int i = 0; i < numRenderedSamples; ++i)
            {
                const float envelope = m_envelope.getNextSample();
                const float l = renderedLeft[i] * envelope * gain;
                const float r = renderedRight != nullptr ? renderedRight[i] * envelope * gain : l;
                out[i] += (l + r) * 0.5f;
            }
        }

        position += numRenderedSamples;
        left -= numRenderedSamples;
        // Tells a later start that this note was heard and is worth a tail.
        m_soundedSinceStart = true;
        if (numRenderedSamples >= asked)
            break;
    }

    m_state.Position = m_renderer->getPlayheadPosition();
    // Either end is enough: the envelope has run out after a release, or the renderer has nothing
    // more to play. This follows the position update because finish sets the position back to 0.
    if (!m_envelope.isActive() || !m_renderer->isActive())
        finish();
    return true;
}
} // namespace Verod::Core::Sample
