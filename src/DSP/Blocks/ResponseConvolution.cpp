#include "DSP/Blocks/ResponseConvolution.h"

#include "Core/Error.h"
#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iterator>
#include <new>
#include <numeric>

namespace
{
// While a replaced convolution is on its way back, the loader looks for it this often; the audio
// thread never wakes it. With none on its way the loader sleeps until a load asks for it.
constexpr auto k_loaderPoll = std::chrono::milliseconds (20);

// Small blocks still get partitions long enough for the transforms to pay off.
constexpr int k_minPartitionSize = 64;

// At most two channels; no samples or no channels read as a unit impulse.
juce::AudioBuffer<float> fixChannels (const juce::AudioBuffer<float>& source)
{
    const int numChannels = std::min (source.getNumChannels(), 2);
    juce::AudioBuffer<float> result (numChannels, source.getNumSamples());
    for (int c = 0; c < numChannels; ++c)
        result.copyFrom (c, 0, source.getReadPointer (c), source.getNumSamples());
    if (result.getNumSamples() == 0 || result.getNumChannels() == 0)
    {
        result.setSize (1, 1);
        result.setSample (0, 0, 1.0f);
    }
    return result;
}

// Cuts the leading and trailing frames in which every channel stays below -80 dB; a response
// silent throughout becomes one frame of silence.
juce::AudioBuffer<float> trimSilence (const juce::AudioBuffer<float>& source)
{
    const float threshold = juce::Decibels::decibelsToGain (-80.0f);
    const int numChannels = source.getNumChannels();
    const int numSamples = source.getNumSamples();
    std::ptrdiff_t lead = numSamples, trail = numSamples;
    const auto audible = [threshold] (float sample) { return std::abs (sample) >= threshold; };
    for (int c = 0; c < numChannels; ++c)
    {
        const float* begin = source.getReadPointer (c);
        const float* end = begin + numSamples;
        lead = std::min (lead, std::distance (begin, std::find_if (begin, end, audible)));
        trail = std::min (trail, std::distance (std::make_reverse_iterator (end),
                                                std::find_if (std::make_reverse_iterator (end), std::make_reverse_iterator (begin), audible)));
    }
    if (lead == numSamples)
    {
        juce::AudioBuffer<float> silent (numChannels, 1);
        silent.clear();
        return silent;
    }
    juce::AudioBuffer<float> result (numChannels, std::max (1, numSamples - static_cast<int> (lead + trail)));
    for (int c = 0; c < numChannels; ++c)
        result.copyFrom (c, 0, source.getReadPointer (c, static_cast<int> (lead)), result.getNumSamples());
    return result;
}

// Rates far apart, or one that is no rate at all, would have the resampler pull input without
// end: the response is then used as recorded.
bool canResample (double sourceRate, double targetRate)
{
    const double ratio = sourceRate / targetRate;
    return ratio >= 1.0 / 64.0 && ratio <= 64.0;
}

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    const double ratio = sourceRate / targetRate;
    if (sourceRate == targetRate || ! canResample (sourceRate, targetRate))
        return source;
    juce::AudioBuffer<float> original = source;
    juce::MemoryAudioSource memory (original, false);
    juce::ResamplingAudioSource resampler (&memory, false, source.getNumChannels());
    const int length = juce::roundToInt (std::max (1.0, source.getNumSamples() / ratio));
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (length, sourceRate);
    juce::AudioBuffer<float> result (source.getNumChannels(), length);
    resampler.getNextAudioBlock ({ &result, 0, length });
    return result;
}

// The rate at which a response's level is set.
constexpr double k_levelRate = 48000.0;

// The gain that brings the loudest channel's energy to 1/64 (an amplitude of 1/8), summed in
// float as before.
float normalisingGain (const juce::AudioBuffer<float>& response)
{
    float loudest = 0.0f;
    for (int c = 0; c < response.getNumChannels(); ++c)
    {
        const float* samples = response.getReadPointer (c);
        loudest = std::max (loudest, std::accumulate (samples, samples + response.getNumSamples(), 0.0f,
                                                      [] (float sum, float sample) { return sum + sample * sample; }));
    }
    return loudest < 1e-8f ? 1.0f : 0.125f / std::sqrt (loudest);
}
} // namespace

ResponseConvolution::ResponseConvolution()
{
    m_fade.setCurrentAndTargetValue (1.0f);
    try
    {
        m_loader = std::thread ([this] { runLoader(); });
    }
    catch (const std::exception&)
    {
        // No thread to be had (the process is out of threads or address space): loads are then
        // served on the thread that asks for them, which is never the audio thread.
    }
}

ResponseConvolution::~ResponseConvolution()
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_loader.joinable())
        m_loader.join();
    delete m_pending.exchange (nullptr);
    delete m_retired.exchange (nullptr);
    delete m_previous;
    delete m_current;
}

ResponseConvolution::Decoded ResponseConvolution::decode (const void* data, size_t size)
{
    // The formats are tried here rather than registered in a manager: short of memory, the
    // manager's list fails inside the framework, where nothing can catch it.
    juce::FlacAudioFormat flac;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (juce::AudioFormat* format : { static_cast<juce::AudioFormat*> (&flac), static_cast<juce::AudioFormat*> (&wav) })
    {
        reader.reset (format->createReaderFor (new juce::MemoryInputStream (data, size, false), true));
        if (reader != nullptr)
            break;
    }
    Decoded decoded;
    if (reader != nullptr)
    {
        const auto frames = std::min<juce::int64> (k_maxResponseFrames, reader->lengthInSamples);
        decoded.samples.setSize (juce::jlimit (1, 2, static_cast<int> (reader->numChannels)), static_cast<int> (frames));
        reader->read (decoded.samples.getArrayOfWritePointers(), decoded.samples.getNumChannels(), 0, decoded.samples.getNumSamples());
        decoded.sampleRate = reader->sampleRate;
    }
    decoded.samples = trimSilence (fixChannels (decoded.samples));
    return decoded;
}

juce::AudioBuffer<float> ResponseConvolution::prepareForRate (const Decoded& decoded, double sampleRate)
{
    // A response stands for one filter, whatever the rate: its level is set once, on the
    // recording resampled to 48 kHz. At another rate the same sound spans more samples (or
    // fewer), each carrying proportionally less (or more) of the gain, so its gain in the band
    // every rate passes stays the same. Where a rate is refused the response keeps the recording's
    // own rate. One without a rate (the unit impulse) is levelled as it stands.
    auto response = resample (decoded.samples, decoded.sampleRate, sampleRate);
    if (! std::isfinite (decoded.sampleRate) || decoded.sampleRate <= 0.0)
    {
        response.applyGain (normalisingGain (response));
        return response;
    }
    const double levelRate = canResample (decoded.sampleRate, k_levelRate) ? k_levelRate : decoded.sampleRate;
    const double responseRate = canResample (decoded.sampleRate, sampleRate) ? sampleRate : decoded.sampleRate;
    const float gain = levelRate == responseRate ? normalisingGain (response)
                                                 : normalisingGain (resample (decoded.samples, decoded.sampleRate, levelRate));
    response.applyGain (gain * static_cast<float> (levelRate / responseRate));
    return response;
}

juce::AudioBuffer<float> ResponseConvolution::readResponse (const void* data, size_t size, double sampleRate)
{
    return prepareForRate (decode (data, size), sampleRate);
}

std::unique_ptr<PartitionedConvolution> ResponseConvolution::build (const Decoded& decoded) const
{
    const auto response = prepareForRate (decoded, m_spec.sampleRate);
    return std::make_unique<PartitionedConvolution> (response.getArrayOfReadPointers(), response.getNumChannels(),
                                                     response.getNumSamples(), m_partitionSize);
}

void ResponseConvolution::loadResponse (const void* data, size_t size)
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_requestData = data;
        m_requestSize = size;
        m_requestPending = true;
        if (! m_loader.joinable())
        {
            serveLocked();
            return;
        }
    }
    m_wake.notify_all();
}

bool ResponseConvolution::isLoadWaiting()
{
    // The loader builds under the lock, so a request it has taken is finished when we get it.
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_requestPending;
}

void ResponseConvolution::takeRequestLocked()
{
    m_requestPending = false;
    m_response = std::make_unique<Decoded> (decode (m_requestData, m_requestSize));
}

void ResponseConvolution::freeRetiredLocked()
{
    delete m_retired.exchange (nullptr, std::memory_order_acquire);
}

void ResponseConvolution::serveLocked()
{
    freeRetiredLocked();
    if (! m_requestPending)
        return;
    try
    {
        takeRequestLocked();
        if (m_prepared)
        {
            // A newer convolution replaces one the audio thread has not taken yet.
            delete m_pending.exchange (build (*m_response).release(), std::memory_order_acq_rel);
        }
    }
    catch (const std::exception& error)
    {
        // The response in use stays.
        Verod::Core::Error() << "A speaker response cannot be loaded ("
                             << (dynamic_cast<const std::bad_alloc*> (&error) != nullptr ? "out of memory" : error.what())
                             << "): the one in use stays";
    }
}

bool ResponseConvolution::awaitingRetirement() const noexcept
{
    // The audio thread stores what it retires before it clears the flag, so a loader that finds
    // all three empty has nothing left to free.
    return m_pending.load() != nullptr || m_fadingOut.load() || m_retired.load() != nullptr;
}

void ResponseConvolution::runLoader()
{
    std::unique_lock<std::mutex> lock (m_mutex);
    while (! m_stopping)
    {
        const auto asked = [this] { return m_stopping || m_requestPending; };
        if (awaitingRetirement())
            m_wake.wait_for (lock, k_loaderPoll, asked);
        else
            m_wake.wait (lock, asked);
        if (! m_stopping)
            serveLocked();
    }
}

void ResponseConvolution::prepare (const juce::dsp::ProcessSpec& spec)
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    m_spec = spec;
    m_partitionSize = std::max (k_minPartitionSize, juce::nextPowerOfTwo (static_cast<int> (spec.maximumBlockSize)));
    m_prepared = true;

    delete m_pending.exchange (nullptr);
    delete m_retired.exchange (nullptr);
    delete m_previous;
    delete m_current;
    m_previous = nullptr;
    m_current = nullptr;
    m_fadingOut.store (false);
    // A response asked for before now is in use from the first block, without a fade.
    try
    {
        if (m_requestPending)
            takeRequestLocked();
        if (m_response != nullptr)
            m_current = build (*m_response).release();
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: the effect passes its input on until a load succeeds.
    }
    m_currentLength.store (m_current != nullptr ? m_current->getResponseLength() : 0);

    m_fade.reset (spec.sampleRate, k_crossFadeSeconds);
    m_fade.setCurrentAndTargetValue (1.0f);
    const int capacity = static_cast<int> (std::max<juce::uint32> (1, spec.maximumBlockSize));
    Verod::Core::Util::setSizeOrEmpty (m_fadeGains, 1, capacity, false);
    Verod::Core::Util::setSizeOrEmpty (m_previousOutput, std::max (2, static_cast<int> (spec.numChannels)), capacity, false);
    Verod::Core::Util::makeResident (m_fadeGains);
    Verod::Core::Util::makeResident (m_previousOutput);
}

void ResponseConvolution::installPending() noexcept
{
    if (m_previous != nullptr || m_pending.load (std::memory_order_acquire) == nullptr)
        return;
    // Raised before the hand-off is taken, so the loader never finds both empty while the one
    // replaced here is still to come back.
    m_fadingOut.store (true);
    auto* incoming = m_pending.exchange (nullptr, std::memory_order_acq_rel);
    m_previous = m_current;
    m_current = incoming;
    if (m_previous == nullptr)
        m_fadingOut.store (false);
    m_currentLength.store (incoming->getResponseLength(), std::memory_order_relaxed);
    m_fade.setCurrentAndTargetValue (1.0f);
    m_fade.setTargetValue (0.0f);
}

void ResponseConvolution::retirePrevious() noexcept
{
    // While the loader has not freed the last one, this one waits here, unused.
    if (m_previous == nullptr || m_retired.load (std::memory_order_acquire) != nullptr)
        return;
    m_retired.store (m_previous, std::memory_order_release);
    m_previous = nullptr;
    m_fadingOut.store (false);
}

void ResponseConvolution::convolve (PartitionedConvolution* convolution, const juce::dsp::AudioBlock<float>& in,
                                    const juce::dsp::AudioBlock<float>& out) noexcept
{
    const auto numSamples = std::min (in.getNumSamples(), out.getNumSamples());
    if (convolution == nullptr)
    {
        if (in.getChannelPointer (0) != out.getChannelPointer (0))
            out.copyFrom (in);
        return;
    }
    const auto numChannels = std::min ({ static_cast<size_t> (PartitionedConvolution::k_maxChannels), in.getNumChannels(), out.getNumChannels() });
    for (size_t c = 0; c < numChannels; ++c)
        convolution->process (static_cast<int> (c), in.getChannelPointer (c), out.getChannelPointer (c), static_cast<int> (numSamples));
    for (size_t c = numChannels; c < out.getNumChannels(); ++c)
        out.getSingleChannelBlock (c).copyFrom (out.getSingleChannelBlock (0));
}

void ResponseConvolution::processFading (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto capacity = static_cast<size_t> (m_fadeGains.getNumSamples());
    const auto numChannels = std::min (block.getNumChannels(), static_cast<size_t> (m_previousOutput.getNumChannels()));
    for (size_t start = 0; start < block.getNumSamples(); start += capacity)
    {
        const auto count = std::min (capacity, block.getNumSamples() - start);
        const auto chunk = block.getSubBlock (start, count).getSubsetChannelBlock (0, numChannels);
        const int n = static_cast<int> (count);
        float* gains = m_fadeGains.getWritePointer (0);
        for (int i = 0; i < n; ++i)
            gains[i] = m_fade.getNextValue();

        // The outgoing response fades from 1 to 0 while the incoming one rises from 0 to 1.
        auto previous = juce::dsp::AudioBlock<float> (m_previousOutput).getSubsetChannelBlock (0, numChannels).getSubBlock (0, count);
        previous.clear();
        convolve (m_previous, chunk, previous);
        for (size_t c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (previous.getChannelPointer (c), gains, n);
        juce::FloatVectorOperations::multiply (gains, -1.0f, n);
        juce::FloatVectorOperations::add (gains, 1.0f, n);
        convolve (m_current, chunk, chunk);
        for (size_t c = 0; c < numChannels; ++c)
        {
            juce::FloatVectorOperations::multiply (chunk.getChannelPointer (c), gains, n);
            juce::FloatVectorOperations::add (chunk.getChannelPointer (c), previous.getChannelPointer (c), n);
        }
        if (! m_fade.isSmoothing())
        {
            // The rest of the block belongs to the incoming response alone.
            if (start + count < block.getNumSamples())
                convolve (m_current, block.getSubBlock (start + count), block.getSubBlock (start + count));
            break;
        }
    }
}

void ResponseConvolution::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! m_fade.isSmoothing())
        retirePrevious();
    installPending();
    if (m_fade.isSmoothing())
    {
        processFading (block);
        if (! m_fade.isSmoothing())
            retirePrevious();
    }
    else
        convolve (m_current, block, block);
}
