#include "DSP/Base/MixableEffectBase.h"

#include "Core/Error.h"
#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace
{
constexpr float k_silenceDb = -100.0f;
}

float MixableEffectBase::computeTargetDb() const noexcept
{
    const double share = (m_isPowered ? 1.0 : 0.0) * m_mix / 100.0;
    if (share > 0.0)
        return static_cast<float> (std::max (20.0 * std::log10 (share), -100.0));
    return k_silenceDb;
}

void MixableEffectBase::retargetRamps()
{
    const float target = computeTargetDb();
    for (auto& ramp : m_mixRamps)
        ramp.setTargetValue (target);
}

void MixableEffectBase::setMix (double percent)
{
    m_mix = percent;
    retargetRamps();
}

void MixableEffectBase::setIsPowered (bool shouldBePowered)
{
    // Switching on arms a reset for the next fully-dry block; switching off disarms it.
    if (shouldBePowered != m_isPowered)
        m_resetPending = shouldBePowered;
    m_isPowered = shouldBePowered;
    retargetRamps();
}

void MixableEffectBase::setMixRampSeconds (double seconds)
{
    m_mixRampSeconds = seconds;
    prepareMixRamps (static_cast<int> (m_mixRamps.size()), m_sampleRate);
}

void MixableEffectBase::prepareMixRamps (int numChannels, double sampleRate)
{
    m_mixRamps.resize (static_cast<size_t> (std::max (numChannels, 1)));
    // A mix or power setting made before the first prepare has no ramp to move yet, so the ramps
    // start where the settings say rather than fully wet.
    const float target = computeTargetDb();
    const auto length = static_cast<int> (std::floor (m_mixRampSeconds * sampleRate));
    for (auto& ramp : m_mixRamps)
    {
        ramp.reset (length);
        ramp.setCurrentAndTargetValue (target);
    }
    m_sampleRate = sampleRate;
}

void MixableEffectBase::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Half-sized buffers must never be played: the flag goes only once everything is in place.
    m_preparationFailed = true;
    prepareMixRamps (static_cast<int> (spec.numChannels), spec.sampleRate);

    const auto maxSamples = static_cast<int> (spec.maximumBlockSize);
    Verod::Core::Util::setSizeOrEmpty (m_dryBuffer, static_cast<int> (spec.numChannels), maxSamples, true);
    Verod::Core::Util::makeResident (m_dryBuffer);
    // Written through, not only reserved: the audio thread's first fill would fault the pages in.
    m_dryGains.assign (spec.maximumBlockSize, 0.0f);
    m_wetGains.assign (spec.maximumBlockSize, 0.0f);

    initialize (spec);
    m_preparationFailed = false;
    m_failureReported = false;
}

bool MixableEffectBase::prepareOrBypass (const juce::dsp::ProcessSpec& spec, const char* name, const char* place) noexcept
{
    // Written inside the handlers: an exception's text lives only as long as the exception.
    auto bypass = [&] (const char* reason) noexcept
    {
        m_preparationFailed = true;
        if (! m_failureReported)
            Verod::Core::Error() << "The " << name << place << " cannot be prepared (" << reason
                                 << "): it passes the sound through";
        m_failureReported = true;
    };
    try
    {
        prepare (spec);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        bypass ("out of memory");
    }
    catch (const std::exception& error)
    {
        bypass (error.what());
    }
    catch (...)
    {
        bypass ("unknown error");
    }
    return false;
}

void MixableEffectBase::process (float* const* channels, int numChannels, int numSamples)
{
    if (m_preparationFailed)
        return;
    juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
    preProcessBuffer (buffer);

    jassert (! m_mixRamps.empty());
    if (m_mixRamps.empty())
        return;

    const auto& ramp = m_mixRamps.front();
    const bool wantsDry = ! m_isPowered || m_mix == 0.0;
    if (wantsDry && static_cast<int> (ramp.getCurrentValue()) == -100 && ! m_keepProcessing)
    {
        if (onReset && m_resetPending)
        {
            onReset();
            m_resetPending = false;
        }
        processBufferDry (buffer);
        return;
    }

    const bool fullyWet = (m_isPowered ? 1.0 : 0.0) * m_mix == 100.0
                          && ramp.getCurrentValue() == 0.0f && ! ramp.isSmoothing();

    // The dry copy is written before it is read, so its old content need not survive; with the
    // allocation kept, a block no longer than the largest seen so far never reallocates.
    m_dryBuffer.setSize (numChannels, numSamples, false, false, true);
    updateMixGains (numSamples);

    if (! fullyWet)
        for (int c = 0; c < numChannels; ++c)
            m_dryBuffer.copyFrom (c, 0, channels[c], numSamples);

    processBuffer (buffer);

    if (! fullyWet)
    {
        processBufferDry (m_dryBuffer);
        for (int c = 0; c < numChannels; ++c)
        {
            float* out = channels[c];
            const float* dry = m_dryBuffer.getReadPointer (c);
            for (int n = 0; n < numSamples; ++n)
                out[n] = out[n] * m_wetGains[static_cast<size_t> (n)] + dry[n] * m_dryGains[static_cast<size_t> (n)];
        }
    }

    postProcessBuffer (buffer);
}

void MixableEffectBase::processAsSingleSamples (float* const* channels, int numChannels, int numSamples)
{
    constexpr int maxChannels = 8;
    jassert (numChannels <= maxChannels);
    numChannels = std::min (numChannels, maxChannels);
    float* offsetChannels[maxChannels] {};
    for (int done = 0; done < numSamples;)
    {
        for (int c = 0; c < numChannels; ++c)
            offsetChannels[c] = channels[c] + done;
        const bool resting = ! m_mixRamps.empty() && ! m_mixRamps.front().isSmoothing();
        const int count = resting ? numSamples - done : 1;
        process (offsetChannels, numChannels, count);
        done += count;
    }
}

void MixableEffectBase::updateMixGains (int numSamples)
{
    const auto count = static_cast<size_t> (numSamples);
    m_dryGains.resize (count);
    m_wetGains.resize (count);

    auto& ramp = m_mixRamps.front();
    if (! ramp.isSmoothing())
    {
        // Settled: one level for the whole block, its exponential kept while the level stays.
        const float valueDb = ramp.getNextValue();
        if (! (valueDb == m_settledDb))
        {
            m_settledWet = valueDb > k_silenceDb ? std::pow (10.0f, valueDb * 0.05f) : 0.0f;
            m_settledDb = valueDb;
        }
        std::fill (m_wetGains.begin(), m_wetGains.end(), m_settledWet);
        std::fill (m_dryGains.begin(), m_dryGains.end(), 1.0f - m_settledWet);
    }
    else
    {
        for (size_t n = 0; n < count; ++n)
        {
            const float valueDb = ramp.getNextValue();
            const float wet = valueDb > k_silenceDb ? std::pow (10.0f, valueDb * 0.05f) : 0.0f;
            const float dry = 1.0f - wet;
            if (! ramp.isSmoothing())
            {
                // Settled: the rest of the block needs no further exponentials.
                std::fill (m_wetGains.begin() + static_cast<std::ptrdiff_t> (n), m_wetGains.end(), wet);
                std::fill (m_dryGains.begin() + static_cast<std::ptrdiff_t> (n), m_dryGains.end(), dry);
                break;
            }
            m_wetGains[n] = wet;
            m_dryGains[n] = dry;
        }
    }

    for (size_t c = 1; c < m_mixRamps.size(); ++c)
        m_mixRamps[c] = ramp;
}
