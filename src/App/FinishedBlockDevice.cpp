#include "App/FinishedBlockDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Verod::App
{

namespace
{

// The longest period a JACK server runs at. The wrapper's buffers hold a block of it from the
// start, so a server that lengthens its period while the app plays never finds them short.
constexpr int k_longestPeriod = 8192;
// A re-preparation is heard as fades of this length, whatever the period: long enough not to be a
// click, short enough to lose little of the sound.
constexpr double k_fadeSeconds = 0.005;
// The most frames a fade takes (5 ms at 384 kHz); the last ones played are kept for it.
constexpr int k_longestFade = 2048;

int fadeFramesAt(double rate)
{
    return std::clamp(juce::roundToInt(k_fadeSeconds * rate), 1, k_longestFade);
}

// The bytes the framework's device manager takes for its scratch buffer when handed a block of
// `frames` on `channels` outputs: juce::AudioBuffer::setSize's own reckoning (frames rounded up
// to four, the channel list to sixteen bytes, 32 bytes of slack). The buffer never shrinks.
std::size_t scratchBytes(int channels, int frames)
{
    const auto numChannels = static_cast<std::size_t>(std::max(1, channels));
    const auto numFrames = (static_cast<std::size_t>(std::max(1, frames)) + 3) & ~std::size_t { 3 };
    const auto channelList = ((1 + numChannels) * sizeof(float*) + 15) & ~std::size_t { 15 };
    return numChannels * numFrames * sizeof(float) + channelList + 32;
}

// The longest block on `channels` outputs that fits a scratch buffer of `bytes`: at least one
// frame, when even that does not fit.
int longestFitting(int channels, std::size_t bytes)
{
    const auto numChannels = static_cast<std::size_t>(std::max(1, channels));
    const std::size_t fixed = scratchBytes(channels, 1) - numChannels * 4 * sizeof(float);
    if (bytes <= fixed)
        return 1;
    const auto frames = ((bytes - fixed) / (numChannels * sizeof(float))) & ~std::size_t { 3 };
    return static_cast<int>(std::clamp<std::size_t>(frames, 1, k_longestPeriod));
}

class FinishedBlockDevice : public juce::AudioIODevice, private juce::AudioIODeviceCallback
{
public:
    explicit FinishedBlockDevice(std::unique_ptr<juce::AudioIODevice> wrapped)
        : juce::AudioIODevice(wrapped->getName(), wrapped->getTypeName()), m_wrapped(std::move(wrapped))
    {
    }

    ~FinishedBlockDevice() override { m_wrapped->close(); }

    juce::AudioIODevice& wrapped() { return *m_wrapped; }

    juce::StringArray getOutputChannelNames() override { return m_wrapped->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return m_wrapped->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return m_wrapped->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return m_wrapped->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return m_wrapped->getDefaultBufferSize(); }
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                      int bufferSizeSamples) override
    {
        return m_wrapped->open(inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    }
    void close() override { m_wrapped->close(); }
    bool isOpen() override { return m_wrapped->isOpen(); }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        m_callback = callback;
        m_startedHere = true;
        m_wrapped->start(callback != nullptr ? this : nullptr);
        m_startedHere = false;
    }
    void stop() override
    {
        m_wrapped->stop();
        m_callback = nullptr;
    }
    bool isPlaying() override { return m_wrapped->isPlaying(); }
    juce::String getLastError() override { return m_wrapped->getLastError(); }
    int getCurrentBufferSizeSamples() override { return m_wrapped->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return m_wrapped->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return m_wrapped->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return m_wrapped->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return m_wrapped->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return m_wrapped->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return m_wrapped->getInputLatencyInSamples(); }
    bool hasControlPanel() const override { return m_wrapped->hasControlPanel(); }
    bool showControlPanel() override { return m_wrapped->showControlPanel(); }
    bool setAudioPreprocessingEnabled(bool enabled) override { return m_wrapped->setAudioPreprocessingEnabled(enabled); }
    int getXRunCount() const noexcept override { return m_wrapped->getXRunCount(); }

    // A server that changed its period (or its rate, as PipeWire's may) is met as a device that
    // starts anew: the callback is prepared again, here on the message thread, for what the
    // device now reports. The device keeper calls this from its timer.
    void prepareForNewPeriod()
    {
        const int period = m_wrapped->getCurrentBufferSizeSamples();
        const double rate = m_wrapped->getCurrentSampleRate();
        const bool changed = period != m_preparedPeriod || rate != m_preparedRate;
        if (m_callback == nullptr || period <= 0 || rate <= 0.0 || !changed || !m_wrapped->isPlaying())
            return;
        // While the preparation holds the hand-over, the audio thread skips the callback (whose
        // player holds its own lock all the while) instead of waiting for it; this thread waits
        // at most for the one cycle the audio thread may be in.
        const juce::SpinLock::ScopedLockType handOver(m_handOver);
        m_preparedPeriod = period;
        m_preparedRate = rate;
        m_callback->audioDeviceAboutToStart(this);
        m_preparedFade = fadeFramesAt(rate);
        ++m_preparations;
    }

private:
    // Called by the wrapped device as it starts, before its first callback, on the message thread:
    // after start(), or when the device restarts the callback by itself, as a JACK device does
    // whenever its ports are connected or disconnected (it silences its ports meanwhile).
    void audioDeviceAboutToStart(juce::AudioIODevice*) override
    {
        const bool restarted = !m_startedHere;
        const auto channels = static_cast<size_t>(m_wrapped->getActiveOutputChannels().countNumberOfSetBits());
        const auto inputs = static_cast<size_t>(m_wrapped->getActiveInputChannels().countNumberOfSetBits());
        try
        {
            m_blocks.setSize(static_cast<int>(channels), k_longestPeriod, false, true, true);
            // What was played is kept across a restart, for the fade that follows it.
            m_played.setSize(static_cast<int>(channels), k_longestFade, restarted, true, true);
            m_fadingOut.setSize(static_cast<int>(channels), k_longestFade, false, true, true);
            m_outputs.resize(channels);
            for (size_t channel = 0; channel < channels; ++channel)
            {
                m_outputs[channel] = m_blocks.getWritePointer(static_cast<int>(channel));
                std::fill_n(m_outputs[channel], k_longestPeriod, 0.0f);
            }
            // Touched now, not first by the audio thread.
            if (!restarted)
                m_played.clear();
            m_fadingOut.clear();
            m_inputs.resize(inputs);
        }
        catch (const std::bad_alloc&)
        {
            // Without buffers of its own the app makes its blocks in the device's, as the framework does.
            m_blocks.setSize(0, 0);
            m_played.setSize(0, 0);
            m_fadingOut.setSize(0, 0);
            m_outputs.clear();
            m_inputs.clear();
        }
        m_preparedPeriod = m_wrapped->getCurrentBufferSizeSamples();
        m_preparedRate = m_wrapped->getCurrentSampleRate();
        m_callback->audioDeviceAboutToStart(this);
        m_preparedFade = fadeFramesAt(m_preparedRate);
        m_fade = m_preparedFade;
        m_seenPreparations = m_preparations;
        m_fadeOutLength = m_fadeOutFrame = 0;
        m_fadeInLength = m_fadeInFrame = 0;
        m_holding = false;
        m_fadeFromPorts = restarted;
        if (!restarted)
            m_playedEnd = 0;
    }

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        const juce::SpinLock::ScopedTryLockType handOver(m_handOver);
        if (!handOver.isLocked())
        {
            holdWhilePrepared(outputs, numOutputs, numSamples);
            return;
        }
        if (numOutputs > static_cast<int>(m_outputs.size()) || numInputs > static_cast<int>(m_inputs.size()))
        {
            m_callback->audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
            return;
        }
        if (m_fadeFromPorts)
            fadeInAfterRestart(outputs, numOutputs, numSamples);
        else if (m_holding || m_preparations != m_seenPreparations)
            fadeInNewPreparation();
        // The framework's device manager grows a scratch buffer of its own to the largest block it
        // is handed, in the callback: after its first block it is never handed one that needs more
        // than that, so neither a longer period nor more connected ports (the device restarts its
        // callback when the connections change) allocates here.
        const int longestPiece = m_scratchHanded > 0 ? longestFitting(numOutputs, m_scratchHanded) : k_longestPeriod;
        for (int start = 0; start < numSamples; start += longestPiece)
        {
            const int length = std::min(longestPiece, numSamples - start);
            for (int channel = 0; channel < numInputs; ++channel)
                m_inputs[static_cast<size_t>(channel)] = inputs[channel] + start;
            m_callback->audioDeviceIOCallbackWithContext(m_inputs.data(), numInputs, m_outputs.data(), numOutputs, length, context);
            m_scratchHanded = std::max(m_scratchHanded, scratchBytes(numOutputs, length));
            for (int channel = 0; channel < numOutputs; ++channel)
            {
                float* block = m_outputs[static_cast<size_t>(channel)];
                crossFade(channel, block, length);
                std::memcpy(outputs[channel] + start, block, static_cast<size_t>(length) * sizeof(float));
            }
            advanceFades(length);
            remember(outputs, numOutputs, start, length);
        }
    }

    // A cycle the callback could not make: what was played last, played backwards and faded out,
    // so the sound goes on from the sample it stopped at and dies away without a step, then
    // silence. The fade goes on across such cycles, and into the first block made after them.
    void holdWhilePrepared(float* const* outputs, int numOutputs, int numSamples)
    {
        if (!m_holding)
            startFadeOut();
        m_holding = true;
        m_fadeInLength = m_fadeInFrame = 0;
        for (int channel = 0; channel < numOutputs; ++channel)
        {
            std::fill_n(outputs[channel], numSamples, 0.0f);
            if (channel < m_fadingOut.getNumChannels())
                crossFade(channel, outputs[channel], numSamples);
        }
        advanceFades(numSamples);
        remember(outputs, numOutputs, 0, numSamples);
    }

    // The first block of a new preparation (the processor may start it from a reset state): it
    // fades in while what was played before fades out, from the last sample played, so the
    // change is one fade whether or not a cycle was held. An outgoing fade the held cycles began
    // goes on; otherwise one starts now.
    void fadeInNewPreparation()
    {
        m_fade = m_preparedFade;
        m_seenPreparations = m_preparations;
        if (!m_holding)
            startFadeOut();
        m_holding = false;
        m_fadeInLength = m_fade;
        m_fadeInFrame = 0;
    }

    // The first block after the device restarted the callback (and the callback, so the
    // processor, was prepared anew): it fades in while what the ports last held fades out,
    // backwards from their last sample, as after a period change. A port the device silenced
    // while it restarted holds silence, so the block fades in from it; one that still holds the
    // last block (the restart fell between two cycles) goes on from what was played; a port
    // connected again holds the block it played before it was disconnected, which the reader
    // took again and again until the device counted it as connected, and goes on from that.
    // The cut as the device silences its ports is the device's own: the wrapper is not called.
    void fadeInAfterRestart(float* const* outputs, int numOutputs, int numSamples)
    {
        m_fadeFromPorts = false;
        m_fade = m_preparedFade;
        m_seenPreparations = m_preparations;
        m_holding = false;
        const int channels = std::min(numOutputs, m_fadingOut.getNumChannels());
        const int fromPort = std::min(m_fade, numSamples);
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* port = outputs[channel];
            float* fading = m_fadingOut.getWritePointer(channel);
            if (channel < m_played.getNumChannels() && holdsPlayed(channel, port + numSamples - fromPort, fromPort))
            {
                for (int frame = 0; frame < m_fade; ++frame)
                    fading[frame] = m_played.getSample(channel, (m_playedEnd + k_longestFade - m_fade + frame) % k_longestFade);
                continue;
            }
            // The port's block, as the reader took it again and again.
            for (int back = 0; back < m_fade; ++back)
            {
                const float sample = port[numSamples - 1 - back % numSamples];
                fading[m_fade - 1 - back] = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
            }
        }
        m_fadeOutLength = channels > 0 ? m_fade : 0;
        m_fadeOutFrame = 0;
        m_fadeInLength = m_fade;
        m_fadeInFrame = 0;
    }

    bool holdsPlayed(int channel, const float* port, int frames) const
    {
        for (int frame = 0; frame < frames; ++frame)
            if (port[frame] != m_played.getSample(channel, (m_playedEnd + k_longestFade - frames + frame) % k_longestFade))
                return false;
        return true;
    }

    // Takes the last frames played (whatever fades they held) as the sound that fades out.
    void startFadeOut()
    {
        const int length = m_fade;
        for (int channel = 0; channel < m_fadingOut.getNumChannels(); ++channel)
        {
            const float* played = m_played.getReadPointer(channel);
            float* fading = m_fadingOut.getWritePointer(channel);
            for (int frame = 0; frame < length; ++frame)
                fading[frame] = played[(m_playedEnd + k_longestFade - length + frame) % k_longestFade];
        }
        m_fadeOutLength = length;
        m_fadeOutFrame = 0;
    }

    // Fades `block` in where a fade-in runs and adds the fading-out sound, played backwards from
    // the last frame played. The two gains add up to one frame by frame while both run.
    void crossFade(int channel, float* block, int length) const
    {
        if (m_fadeInFrame < m_fadeInLength)
        {
            const float steps = static_cast<float>(m_fadeInLength + 1);
            const int fading = std::min(length, m_fadeInLength - m_fadeInFrame);
            for (int frame = 0; frame < fading; ++frame)
                block[frame] *= static_cast<float>(m_fadeInFrame + frame + 1) / steps;
        }
        if (m_fadeOutFrame < m_fadeOutLength)
        {
            const float steps = static_cast<float>(m_fadeOutLength + 1);
            const float* fading = m_fadingOut.getReadPointer(channel);
            const int left = std::min(length, m_fadeOutLength - m_fadeOutFrame);
            for (int frame = 0; frame < left; ++frame)
            {
                const int at = m_fadeOutFrame + frame;
                block[frame] += fading[m_fadeOutLength - 1 - at] * static_cast<float>(m_fadeOutLength - at) / steps;
            }
        }
    }

    void advanceFades(int frames)
    {
        m_fadeInFrame = std::min(m_fadeInLength, m_fadeInFrame + frames);
        m_fadeOutFrame = std::min(m_fadeOutLength, m_fadeOutFrame + frames);
    }

    // Keeps the last frames that reached the device, for the next fade-out.
    void remember(float* const* outputs, int numOutputs, int start, int length)
    {
        const int kept = std::min(length, k_longestFade);
        const int from = start + length - kept;
        for (int channel = 0; channel < m_played.getNumChannels(); ++channel)
        {
            float* played = m_played.getWritePointer(channel);
            for (int frame = 0; frame < kept; ++frame)
                played[(m_playedEnd + frame) % k_longestFade] = channel < numOutputs ? outputs[channel][from + frame] : 0.0f;
        }
        m_playedEnd = (m_playedEnd + kept) % k_longestFade;
    }

    void audioDeviceStopped() override
    {
        if (m_callback != nullptr)
            m_callback->audioDeviceStopped();
    }

    void audioDeviceError(const juce::String& message) override
    {
        if (m_callback != nullptr)
            m_callback->audioDeviceError(message);
    }

    std::unique_ptr<juce::AudioIODevice> m_wrapped;
    juce::AudioIODeviceCallback* m_callback = nullptr;
    // Message thread: the wrapped device starts because start() asked, not by itself.
    bool m_startedHere = false;
    juce::AudioBuffer<float> m_blocks;
    std::vector<float*> m_outputs;
    std::vector<const float*> m_inputs;
    // Held by the message thread while it prepares the callback again, by the audio thread
    // (only ever tried) while it makes a block.
    juce::SpinLock m_handOver;
    int m_preparedPeriod = 0;
    double m_preparedRate = 0.0;
    // Written under the hand-over by the message thread, read under it by the audio thread: how
    // many times the callback was prepared again, and the fade's frames at the prepared rate.
    unsigned m_preparations = 0;
    int m_preparedFade = 1;
    // Audio thread only from here on.
    unsigned m_seenPreparations = 0;
    int m_fade = 1;
    // The last k_longestFade frames played, a ring ending at m_playedEnd.
    juce::AudioBuffer<float> m_played;
    int m_playedEnd = 0;
    // The sound fading out, in the order it was played, and how far its fade got.
    juce::AudioBuffer<float> m_fadingOut;
    int m_fadeOutLength = 0;
    int m_fadeOutFrame = 0;
    int m_fadeInLength = 0;
    int m_fadeInFrame = 0;
    // Cycles were held since the last block made.
    bool m_holding = false;
    // The device restarted the callback and no block was made since: the next fades in from what
    // the ports hold. Written by the message thread while the device runs no callback.
    bool m_fadeFromPorts = false;
    // The largest scratch buffer the blocks handed to the callback asked of the device manager;
    // kept when the device restarts the callback.
    std::size_t m_scratchHanded = 0;
};

} // namespace

FinishedBlockDeviceType::FinishedBlockDeviceType(std::unique_ptr<juce::AudioIODeviceType> wrapped)
    : juce::AudioIODeviceType(wrapped->getTypeName()), m_wrapped(std::move(wrapped))
{
    m_wrapped->addListener(this);
}

FinishedBlockDeviceType::~FinishedBlockDeviceType()
{
    m_wrapped->removeListener(this);
}

int FinishedBlockDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    if (auto* own = dynamic_cast<FinishedBlockDevice*>(device))
        return m_wrapped->getIndexOfDevice(&own->wrapped(), asInput);
    return m_wrapped->getIndexOfDevice(device, asInput);
}

juce::AudioIODevice* FinishedBlockDeviceType::createDevice(const juce::String& outputDeviceName,
                                                           const juce::String& inputDeviceName)
{
    return wrap(std::unique_ptr<juce::AudioIODevice>(m_wrapped->createDevice(outputDeviceName, inputDeviceName))).release();
}

void FinishedBlockDeviceType::prepareForNewPeriod(juce::AudioIODevice* device)
{
    if (auto* own = dynamic_cast<FinishedBlockDevice*>(device))
        own->prepareForNewPeriod();
}

std::unique_ptr<juce::AudioIODevice> FinishedBlockDeviceType::wrap(std::unique_ptr<juce::AudioIODevice> device)
{
    if (device == nullptr)
        return nullptr;
    return std::make_unique<FinishedBlockDevice>(std::move(device));
}

} // namespace Verod::App
