/*
 * Shapes the instrument's sound between the voices and the host, and measures it for the display.
 * The wet buffer first passes the two cutoff filters and the phrase's volume curve, is then
 * blended into the dry block and tilted by two shelves, and the output gain comes last. Setters
 * only leave targets or filter settings behind; the audio methods glide towards them sample by
 * sample. The position in the sub-block grid is carried from block to block, so the points where
 * modulation is read do not depend on the host's block size. prepare must run before audio does,
 * as it sets the rates and ramp lengths.
 */
#include "Plugin/OutputStage.h"

#include "Core/Error.h"
#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"
#include "Platform/Avx2Clones.h"
#include "Plugin/Constants.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Verod::Plugin
{

OutputStage::OutputStage(ModulationBridge& modulation, const Verod::Core::Phrase::PhrasePlayer& phrases,
                         juce::CriticalSection& stateLoadLock)
    : m_modulation(modulation), m_phrasePlayer(phrases), m_stateLoadLock(stateLoadLock)
{
    // Provisional rate: prepare sets the real one before audio runs.
    m_drySmoother.init(44100.0);
    m_wetSmoother.init(44100.0);
    m_outputGain.setRampDurationSeconds(0.02);
    // Registering the parameters runs no callback, and a gain that starts at 0 would keep the
    // instrument silent until the output knob first moves: start at the knob's default, 0 dB.
    m_outputGain.setGainDecibels(0.0f);
}

void OutputStage::prepare(const juce::dsp::ProcessSpec& spec, int samplesPerBlock, int subBlockLength)
{
    const double sampleRate = spec.sampleRate;
    m_subBlockLength = subBlockLength;
    m_outputGain.prepare(spec);

    for (auto* filter : { &m_loPass, &m_hiPass, &m_highShelf, &m_lowShelf })
        filter->prepare(sampleRate);
    m_drySmoother.init(sampleRate);
    m_wetSmoother.init(sampleRate);

    // Position 0 makes the first sample of the next block a boundary, so the ramps get their
    // targets at once.
    m_subBlockPosition = 0;

    // One ramp spans a sub-block's duration, rounded down to whole samples, so a glide is over by
    // about the time the next boundary sets a new target.
    const int rampSteps = static_cast<int>(std::floor(Constants::SUB_BLOCK_SECONDS * sampleRate));
    m_volumeRamp.reset(rampSteps);
    m_volumeRamp.setCurrentAndTargetValue(1.0);
    m_loPassRamp.reset(rampSteps);
    m_loPassRamp.setCurrentAndTargetValue(1.0f);
    m_hiPassRamp.reset(rampSteps);
    m_hiPassRamp.setCurrentAndTargetValue(1.0f);
    m_opacityRamp.reset(rampSteps);
    // Goes on from the opacity last shown, so preparing again causes no jump on screen.
    m_opacityRamp.setCurrentAndTargetValue(m_visualiserOpacity.load());

    prepareMeter(sampleRate, samplesPerBlock);
}

void OutputStage::prepareMeter(double sampleRate, int samplesPerBlock) noexcept
{
    // Only the visualiser reads the meter: without its memory the visualiser idles and the sound
    // plays on.
    m_meterPrepared = false;
    try
    {
        Verod::Core::Util::setSizeOrEmpty(m_meterBuffer, 1, samplesPerBlock, true);
        // Used on the audio thread from the first block: resident now, so no first touch faults there.
        Verod::Core::Util::makeResident(m_meterBuffer);
        m_meterFilter.prepare({ sampleRate, static_cast<juce::uint32>(samplesPerBlock), 1 });
        m_meterFilter.setReleaseTime(200.0f);
        m_meterFilter.setAttackTime(1.0f);
        // Set only after the last step: if an allocation fails on the way, updateVisualiser sees
        // false and leaves the buffer alone.
        m_meterPrepared = true;
    }
    catch (const std::bad_alloc&)
    {
        Verod::Core::Error() << "The output meter cannot be prepared (out of memory): the visualiser idles";
    }
}

// The gain lands on its target at once, even in the middle of a ramp. The cutoff and volume ramps,
// the dry/wet smoothers and the grid position keep their state.
void OutputStage::reset()
{
    for (auto* filter : { &m_loPass, &m_hiPass, &m_highShelf, &m_lowShelf })
        filter->clear();
    m_outputGain.reset();
    m_meterFilter.reset();
}

void OutputStage::setCutoff(StereoBiquad& filter, float frequency)
{
    // processFiltersAndVolume comes here for every sample, so an unchanged cutoff must cost no
    // more than this comparison. Widening a float to double is exact, so equal values do compare
    // equal.
    if (static_cast<double>(frequency) == filter.getFrequency())
        return;
    filter.setFrequency(static_cast<double>(frequency));
}

// The shelves move in opposite directions by up to 6 dB: a tone of 50 gives -3 dB below and +3 dB
// above, and 0 leaves both flat.
void OutputStage::setTone(float tonePercent)
{
    m_lowShelf.setGainDb(-6.0 * static_cast<double>(tonePercent) / 100.0);
    m_highShelf.setGainDb(6.0 * static_cast<double>(tonePercent) / 100.0);
}

// 50 percent becomes about -6.02 dB and so a gain of 0.5. Zero or less skips the logarithm and
// takes the floor of -120 dB, a gain of 0.000001 and not a true zero.
double OutputStage::percentToGain(float percent)
{
    const double x = static_cast<double>(percent) * 0.01;
    const double level = x > 0.0 ? std::max(-120.0, 20.0 * std::log10(x)) : -120.0;
    return std::pow(10.0, level / 20.0);
}

VEROD_AVX2_CLONES void OutputStage::processFiltersAndVolume(juce::AudioBuffer<float>& wet)
{
    const int n = wet.getNumSamples();
    const int length = m_subBlockLength;
    if (wet.getNumChannels() > 0)
    {
        float* left = wet.getWritePointer(0);
        // In a mono block both pointers name the same channel. That works because both samples are
        // read before either is written back.
        float* right = wet.getNumChannels() > 1 ? wet.getWritePointer(1) : wet.getWritePointer(0);
        auto* loPassParameter = m_modulation.getParameter(ModulatedTarget::LoPass);
        auto* hiPassParameter = m_modulation.getParameter(ModulatedTarget::HiPass);

        for (int i = 0; i < n; ++i)
        {
            // With a length of 32 and a position of 10, the boundaries fall at i = 22, 54 and so
            // on. The lock is tried only there; if a state load holds it, the ramps keep their old
            // targets until the next boundary and the audio thread never waits.
            if (length > 0 && (m_subBlockPosition + i) % length == 0 && m_stateLoadLock.tryEnter())
            {
                if (const auto lfo = m_phrasePlayer.getLfoValForSampleIndex(Constants::HICUT_LFO_ID, i))
                {
                    // The bridge learns the position too, so that the parameter can follow what is
                    // heard.
                    m_modulation.publish(ModulatedTarget::LoPass, *lfo);
                    m_loPassRamp.setTargetValue(*lfo);
                }
                else
                {
                    m_loPassRamp.setTargetValue(m_modulation.getNormalizedValue(ModulatedTarget::LoPass));
                }
                if (const auto lfo = m_phrasePlayer.getLfoValForSampleIndex(Constants::LOCUT_LFO_ID, i))
                {
                    m_modulation.publish(ModulatedTarget::HiPass, *lfo);
                    m_hiPassRamp.setTargetValue(*lfo);
                }
                else
                {
                    // Read after the low-pass, so a high-pass its link pushed follows at this point.
                    m_hiPassRamp.setTargetValue(m_modulation.getNormalizedValue(ModulatedTarget::HiPass));
                }
                // The volume curve has no parameter behind it: without an LFO value the ramp
                // returns to unity gain.
                const auto volume = m_phrasePlayer.getLfoValForSampleIndex(Constants::VOL_LFO_ID, i);
                m_volumeRamp.setTargetValue(volume ? static_cast<double>(*volume) : 1.0);
                m_stateLoadLock.exit();
            }

            // The ramp runs over normalised positions, so the glide follows the parameter's own
            // skew. The limit keeps positions within the 0 to 1 that the range conversion expects.
            // Without a parameter the filter keeps its frequency.
            const float loPosition = juce::jlimit(0.0f, 1.0f, m_loPassRamp.getNextValue());
            if (loPassParameter != nullptr)
                setCutoff(m_loPass, m_loPassCutoff.at(*loPassParameter, loPosition));
            const float hiPosition = juce::jlimit(0.0f, 1.0f, m_hiPassRamp.getNextValue());
            if (hiPassParameter != nullptr)
                setCutoff(m_hiPass, m_hiPassCutoff.at(*hiPassParameter, hiPosition));

            double l = m_loPass.process(static_cast<double>(left[i]), 0);
            l = m_hiPass.process(l, 0);
            double r = m_loPass.process(static_cast<double>(right[i]), 1);
            r = m_hiPass.process(r, 1);

            const double volume = m_volumeRamp.getNextValue();
            left[i] = static_cast<float>(l * volume);
            right[i] = static_cast<float>(r * volume);
        }
    }
    // Where the next block starts within the sub-block grid.
    m_subBlockPosition = length > 0 ? (m_subBlockPosition + n) % length : 0;
}

// The block enters as the dry signal and leaves as the mix. The wet buffer must hold at least as
// many samples as the block.
VEROD_AVX2_CLONES void OutputStage::mixDryWetAndTone(juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet)
{
    const int n = block.getNumSamples();
    const int numChannels = block.getNumChannels();
    // With too few wet channels the block stays as it came, dry and without tone.
    if (numChannels == 0 || wet.getNumChannels() < numChannels)
        return;
    float* left = block.getWritePointer(0);
    float* right = numChannels > 1 ? block.getWritePointer(1) : nullptr;
    const float* wetLeft = wet.getReadPointer(0);
    const float* wetRight = numChannels > 1 ? wet.getReadPointer(1) : wetLeft;

    for (int i = 0; i < n; ++i)
    {
        // The smoothers advance once per sample pair, so both channels get the same gains.
        const double d = m_drySmoother.next(m_dryTarget);
        const double w = m_wetSmoother.next(m_wetTarget);
        const double dryRight = right != nullptr ? static_cast<double>(right[i]) : static_cast<double>(left[i]);
        double l = d * static_cast<double>(left[i]) + w * static_cast<double>(wetLeft[i]);
        double r = d * dryRight + w * static_cast<double>(wetRight[i]);
        l = m_lowShelf.process(m_highShelf.process(l, 0), 0);
        r = m_lowShelf.process(m_highShelf.process(r, 1), 1);
        left[i] = static_cast<float>(l);
        if (right != nullptr)
            right[i] = static_cast<float>(r);
    }
}

// Works in place and glides over the 20 ms set in the constructor. At the bottom of the knob
// setOutputDecibels passes -100 dB, which JUCE turns into a gain of zero.
void OutputStage::applyOutputGain(juce::AudioBuffer<float>& block)
{
    juce::dsp::AudioBlock<float> audio(block);
    m_outputGain.process(juce::dsp::ProcessContextReplacing<float>(audio));
}

void OutputStage::updateVisualiser(const juce::AudioBuffer<float>& block)
{
    // A block longer than the meter buffer is measured by its first part only; 0 sends everything
    // below to the idle branch.
    const int c = m_meterPrepared ? std::min(block.getNumSamples(), m_meterBuffer.getNumSamples()) : 0;
    if (c > 0)
    {
        if (block.hasBeenCleared())
        {
            if (!m_meterBuffer.hasBeenCleared())
                m_meterBuffer.clear(0, c);
        }
        else
        {
            m_meterBuffer.copyFrom(0, 0, block, 0, 0, c);
        }
        // Averages the two channels: samples of 0.4 and 0.2 give 0.3.
        if (block.getNumChannels() == 2)
        {
            if (!block.hasBeenCleared())
            {
                if (m_meterBuffer.hasBeenCleared())
                    m_meterBuffer.copyFrom(0, 0, block, 1, 0, c);
                else
                    m_meterBuffer.addFrom(0, 0, block, 1, 0, c);
            }
            if (!m_meterBuffer.hasBeenCleared())
                m_meterBuffer.applyGain(0.5f);
        }
        // Asking for the write pointer also drops the buffer's cleared flag. A silent block
        // therefore still yields the filter's release tail as a level, and the idle branch waits
        // until its RMS is exactly zero.
        float* meter = m_meterBuffer.getWritePointer(0);
        for (int i = 0; i < c; ++i)
            meter[i] = m_meterFilter.processSample(0, meter[i]);
    }

    float rms = 0.0f;
    bool haveRms = false;
    if (c > 0 && !m_meterBuffer.hasBeenCleared())
    {
        double sum = 0.0;
        const float* meter = m_meterBuffer.getReadPointer(0);
        for (int i = 0; i < c; ++i)
            sum += static_cast<double>(meter[i] * meter[i]);
        rms = static_cast<float>(std::sqrt(sum / c));
        haveRms = true;
    }

    float opacityTarget = 0.07f;
    if (haveRms && rms != 0.0f)
    {
        m_visualiserLevel.store(std::min(rms, 0.9f), std::memory_order_relaxed);
        m_idlePhase = 0.0f;
        opacityTarget = 0.26f;
    }
    else
    {
        // A slow swing between 0.1 and 0.2 keeps the idle visualiser alive.
        m_visualiserLevel.store((std::sin(m_idlePhase) + 1.0f) * 0.05f + 0.1f, std::memory_order_relaxed);
        // Taken from the clock, so block size does not change the speed: one swing lasts 6.2831855
        // / 0.005, about 1257 ms.
        m_idlePhase = std::fmod(static_cast<float>(juce::Time::getMillisecondCounterHiRes()) * 0.005f, 6.2831855f);
    }
    // This ramp advances one step per call, so its length counts blocks and not samples. Setting
    // the same target again does not restart it.
    m_opacityRamp.setTargetValue(opacityTarget);
    m_visualiserOpacity.store(m_opacityRamp.getNextValue(), std::memory_order_relaxed);
}

// A mono block reports its one peak for both sides.
std::optional<std::pair<float, float>> OutputStage::measurePeaks(const juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();
    if (block.getNumChannels() == 0 || n == 0)
        return std::nullopt;
    // The largest magnitude, so an all-negative block still shows its level and can clip.
    const auto magnitude = [n](const float* samples) {
        const auto range = juce::FloatVectorOperations::findMinAndMax(samples, n);
        return std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
    };
    const float left = magnitude(block.getReadPointer(0));
    const float right = block.getNumChannels() > 1 ? magnitude(block.getReadPointer(1)) : left;
    return std::pair { left, right };
}

} // namespace Verod::Plugin
