/*
 * Colours a block of audio in place through convolution, room microphones, ageing and tilt, each
 * as a separate stage. The setters turn a control value into gains, hall settings or filter
 * frequencies, and processBuffer later applies these to the samples. The two mixers run parallel
 * paths on copies of the input and write the sum back, so initialize sizes their working buffers
 * beforehand. Ageing and tilt need no copy and work sample by sample in the block itself.
 */
#include "DSP/Speaker/SpeakerStages.h"

#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"

#include <cmath>

namespace
{
// The age's crackle and dropouts start from this seed at every prepare, so the same settings
// and input give the same output on every run.
constexpr juce::int64 k_ageSeed = 0x5eed;

// Copies the block into a working buffer sized within the capacity prepare() reserved.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source)
{
    // The last argument keeps the existing storage when the new size fits into it, so a block
    // shorter than the reserved size does not allocate.
    target.setSize (source.getNumChannels(), source.getNumSamples(), false, false, true);
    for (int c = 0; c < source.getNumChannels(); ++c)
        target.copyFrom (c, 0, source, c, 0, source.getNumSamples());
}
} // namespace

// Starts on response A alone, which matches the initial m_size of 0. The sum of both paths is then
// raised by 10^0.9, about 7.94 or +18 dB.
IRMixer::IRMixer()
{
    m_gainA.setGainLinear (1.0f);
    m_gainB.setGainLinear (0.0f);
    m_outputGain.setGainLinear (std::pow (10.0f, 0.9f));
    m_outputGain.setRampDurationSeconds (0.02);
}

// The two gains add up to 1: a size of 0.25 gives A 0.75 and B 0.25. At exactly 0 or 1 one of them
// targets zero, which lets processChunk skip that convolution once the fade has ended.
void IRMixer::setSize (double size)
{
    m_size = size;
    m_gainA.setGainLinear (static_cast<float> (1.0 - size));
    m_gainB.setGainLinear (static_cast<float> (size));
}

void IRMixer::loadResponses (const void* dataA, size_t sizeA, const void* dataB, size_t sizeB)
{
    // Decoded, trimmed, resampled and normalised on each convolution's own loader thread.
    m_convolutionA.loadResponse (dataA, sizeA);
    m_convolutionB.loadResponse (dataB, sizeB);
}

void IRMixer::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_convolutionA.prepare (spec);
    m_convolutionB.prepare (spec);
    for (auto* gain : { &m_gainA, &m_gainB })
    {
        // JUCE's prepare jumps a gain to its target, so a size set beforehand applies at once and
        // the 50 ms ramp serves later changes.
        gain->setRampDurationSeconds (0.05);
        gain->prepare (spec);
    }
    m_capacity = static_cast<int> (spec.maximumBlockSize);
    Verod::Core::Util::setSizeOrEmpty (m_bufferA, static_cast<int> (spec.numChannels), m_capacity, false);
    Verod::Core::Util::setSizeOrEmpty (m_bufferB, static_cast<int> (spec.numChannels), m_capacity, false);
    Verod::Core::Util::makeResident (m_bufferA);
    Verod::Core::Util::makeResident (m_bufferB);
    m_outputGain.prepare (spec);
}

void IRMixer::processBuffer (juce::AudioBuffer<float>& buffer)
{
    // Chunks of at most the prepared block keep the working buffers within their capacity.
    const int capacity = std::max (1, m_capacity);
    if (buffer.getNumSamples() <= capacity)
    {
        processChunk (buffer);
        return;
    }
    // With a capacity of 512, a block of 1200 samples runs as 512, 512 and 176. The lower limit of
    // 1 on the step keeps this loop advancing while m_capacity is still 0, as it is before
    // initialize.
    for (int start = 0; start < buffer.getNumSamples(); start += capacity)
    {
        // The chunk refers to the caller's samples at an offset instead of copying them, so what
        // processChunk writes lands directly in buffer.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (capacity, buffer.getNumSamples() - start));
        processChunk (chunk);
    }
}

// Both convolutions need the same dry input, so each gets its own copy and buffer is overwritten
// only after the two paths are summed.
void IRMixer::processChunk (juce::AudioBuffer<float>& buffer)
{
    copyInto (m_bufferA, buffer);
    copyInto (m_bufferB, buffer);

    juce::dsp::AudioBlock<float> blockA (m_bufferA), blockB (m_bufferB);
    // A silent, settled response is skipped (its history then stands still).
    if (! isSilent (m_gainA))
        m_convolutionA.process (blockA);
    if (! isSilent (m_gainB))
        m_convolutionB.process (blockB);
    // The gains run even for a skipped convolution: its working buffer still holds the dry input,
    // and multiplying by zero keeps that out of the sum.
    m_gainA.process (juce::dsp::ProcessContextReplacing<float> (blockA));
    m_gainB.process (juce::dsp::ProcessContextReplacing<float> (blockB));

    for (int c = 0; c < m_bufferB.getNumChannels(); ++c)
        m_bufferB.addFrom (c, 0, m_bufferA, c, 0, std::min (m_bufferA.getNumSamples(), m_bufferB.getNumSamples()));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, m_bufferB, c, 0, buffer.getNumSamples());

    juce::dsp::AudioBlock<float> block (buffer);
    m_outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));
}

MicMixer::MicMixer() = default;

// Depth and distance both act on the far gain, so it is rebuilt from stored factors whenever
// either changes. At depth 0.8 and distance 50 it is about 1.454 * 0.631 * 0.8 = 0.73.
void MicMixer::updateFarGain()
{
    m_farGain.setGainLinear (static_cast<float> (m_farDistanceGain * m_farBaseGain * m_depth));
}

void MicMixer::setDepth (double depth)
{
    m_depth = depth;
    updateFarGain();
    m_nearGain.setGainLinear (static_cast<float> ((1.0 - depth) * m_nearBaseGain));
}

// Distance runs from 0 to 100 and moves four hall settings together. At 50 the size is 16.7, the
// length 1.2, the damping frequency about 6325 and the mix about 40.6; the 0.3 exponent makes the
// mix rise fastest near 0.
void MicMixer::setNearDistance (double distance)
{
    // At distance 0 the near microphone's room is fully dry.
    m_nearHall.setSize (distance / 3.0);
    m_nearHall.setLength (distance / 25.0 * 0.6);
    m_nearHall.setDampHi (20000.0 / std::pow (10.0, distance / 100.0));
    m_nearHall.setMix (100.0 * 0.5 * std::pow (distance / 100.0, 0.3));
}

// The gain grows by 6.5 dB over the full distance: 50 gives +3.25 dB, a factor of about 1.454.
// Meanwhile the hall's size goes from 25 to 50 and its damping frequency falls from 20000 to 400.
// The far hall's mix is not touched here.
void MicMixer::setFarDistance (double distance)
{
    m_farDistanceGain = static_cast<double> (std::pow (10.0f, static_cast<float> (6.5 * distance / 100.0 * 0.05)));
    updateFarGain();
    m_farHall.setSize (0.25 * distance + 25.0);
    m_farHall.setLength (distance / 5.9 + 3.2);
    m_farHall.setDampHi (20000.0 / std::pow (50.0, distance / 100.0));
}

void MicMixer::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_nearHall.prepare (spec);
    m_farHall.prepare (spec);
    Verod::Core::Util::setSizeOrEmpty (m_nearBuffer, static_cast<int> (spec.numChannels), static_cast<int> (spec.maximumBlockSize), false);
    Verod::Core::Util::setSizeOrEmpty (m_farBuffer, static_cast<int> (spec.numChannels), static_cast<int> (spec.maximumBlockSize), false);
    Verod::Core::Util::makeResident (m_nearBuffer);
    Verod::Core::Util::makeResident (m_farBuffer);
    m_nearGain.prepare (spec);
    m_farGain.prepare (spec);
}

void MicMixer::processBuffer (juce::AudioBuffer<float>& buffer)
{
    // Each microphone starts from the unprocessed buffer, so nothing may be written back to it
    // until both have run.
    auto runMicrophone = [&buffer] (juce::AudioBuffer<float>& working, Rorav::HallVerb<2, 4, 2>& hall, juce::dsp::Gain<float>& gain)
    {
        copyInto (working, buffer);
        hall.process (working.getArrayOfWritePointers(), working.getNumChannels(), working.getNumSamples());
        juce::dsp::AudioBlock<float> block (working);
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    runMicrophone (m_nearBuffer, m_nearHall, m_nearGain);
    runMicrophone (m_farBuffer, m_farHall, m_farGain);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        buffer.copyFrom (c, 0, m_farBuffer, c, 0, buffer.getNumSamples());
        buffer.addFrom (c, 0, m_nearBuffer, c, 0, buffer.getNumSamples());
    }
}

// The target is 10^-2.4, about 0.004. Nothing jumps here: the smoother moves towards it as
// nextGain is called.
void DropoutFilter::trigger() noexcept
{
    m_target = static_cast<double> (std::pow (10.0f, -2.4f));
    m_active = true;
}

// Advances the dropout by one sample, so it must be called once per frame, not once per channel.
// Both comparisons are exact: the fall turns into a rise only when the smoother returns the target
// value itself.
double DropoutFilter::nextGain() noexcept
{
    const double g = m_smoother.next (m_target);
    // Turn round on arrival; the dropout ends once the gain is back at exactly 1.
    if (m_target < 1.0 && g == m_target)
        m_target = 1.0;
    else if (g == 1.0)
        m_active = false;
    return g;
}

void DropoutFilter::processBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        const auto g = static_cast<float> (nextGain());
        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer (c)[n] *= g;
    }
}

// The exponent brings the effect in early: an amount of 0.1 already gives a mix of about 50, while
// 0 gives 0 and 1 gives 100.
void AgeFilter::setAmount (double amount)
{
    m_amount = amount;
    setMix (100.0 * std::pow (amount, 0.3));
}

void AgeFilter::setCutoffs (double lowPassHz, double highPassHz)
{
    m_lowPass.setFrequency (lowPassHz);
    m_highPass.setFrequency (highPassHz);
}

void AgeFilter::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_lowPass.prepare (spec.sampleRate);
    m_highPass.prepare (spec.sampleRate);
    // This replaces a seed set earlier, so setSeed has to come after prepare to have an effect.
    m_random.setSeed (k_ageSeed);
    m_dropout.prepare (spec);
}

void AgeFilter::processBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* left = buffer.getWritePointer (0);
    // A mono buffer uses its one channel for both sides. The loop therefore computes both results
    // before storing either, and the right one, stored last, is what remains.
    float* right = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        // Two numbers are drawn per frame whatever the channel count, so mono and stereo go
        // through the random sequence at the same pace. Crackle scales a sample by its own random
        // number: with a threshold of 0.9, a draw of 0.95 scales by 0.95 and a draw of 0.5 leaves
        // the level alone.
        const double e = m_random.nextDouble();
        const double f = m_random.nextDouble();
        const double crackleLeft = e > m_crackleThreshold ? e : 1.0;
        const double crackleRight = f > m_crackleThreshold ? f : 1.0;
        // A running dropout is not triggered again, so its rise is never turned back halfway.
        if (e < m_dropoutProbability && ! m_dropout.isActive())
            m_dropout.trigger();
        // Calling nextGain directly, not the dropout's own process, gives both channels the same
        // gain and places it ahead of the filters, which then soften the edges of crackle and
        // dropout.
        const double g = m_dropout.nextGain();

        const double l = m_highPass.process (m_lowPass.process (g * crackleLeft * static_cast<double> (left[n]), 0, false), 0, false);
        const double r = m_highPass.process (m_lowPass.process (g * crackleRight * static_cast<double> (right[n]), 1, false), 1, false);
        left[n] = static_cast<float> (l);
        right[n] = static_cast<float> (r);
    }
}

// Equal and opposite shelves make the tilt: 6 dB lifts the highs by 6 and cuts the lows by 6, and
// a negative value does the reverse.
void ToneFilter::setTilt (double decibels)
{
    m_highShelf.setGainDb (decibels);
    m_lowShelf.setGainDb (-decibels);
}

void ToneFilter::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_highShelf.prepare (spec.sampleRate);
    m_lowShelf.prepare (spec.sampleRate);
}

void ToneFilter::processBuffer (juce::AudioBuffer<float>& buffer)
{
    // The shelves are stereo filters, so channels beyond the second pass through unchanged.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            samples[n] = static_cast<float> (m_lowShelf.process (m_highShelf.process (static_cast<double> (samples[n]), c, false), c, false));
    }
}
