#include "App/FinishedBlockDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Verod::App
{

namespace
{

// The longest period a JACK server runs at. The wrapper's buffers hold a block of it from the
// start, so a server that lengthens its period while the app plays never finds them short; a
// longer callback (no JACK server makes one) is made in pieces of this length.
constexpr int k_longestPeriod = 8192;
// How often the message thread looks for a period or rate the callback was not prepared for.
// Until then the callback plays on with its last preparation, which handles any block size.
constexpr int k_periodCheckMilliseconds = 250;

class FinishedBlockDevice : public juce::AudioIODevice, private juce::AudioIODeviceCallback, private juce::Timer
{
public:
    explicit FinishedBlockDevice(std::unique_ptr<juce::AudioIODevice> wrapped)
        : juce::AudioIODevice(wrapped->getName(), wrapped->getTypeName()), m_wrapped(std::move(wrapped))
    {
    }

    ~FinishedBlockDevice() override
    {
        stopTimer();
        m_wrapped->close();
    }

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
    void close() override
    {
        stopTimer();
        m_wrapped->close();
    }
    bool isOpen() override { return m_wrapped->isOpen(); }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        m_callback = callback;
        m_wrapped->start(callback != nullptr ? this : nullptr);
        if (callback != nullptr)
            startTimer(k_periodCheckMilliseconds);
        else
            stopTimer();
    }
    void stop() override
    {
        stopTimer();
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

private:
    // Called by the wrapped device as it starts, before its first callback, on the message thread.
    void audioDeviceAboutToStart(juce::AudioIODevice*) override
    {
        const auto channels = static_cast<size_t>(m_wrapped->getActiveOutputChannels().countNumberOfSetBits());
        const auto inputs = static_cast<size_t>(m_wrapped->getActiveInputChannels().countNumberOfSetBits());
        try
        {
            m_blocks.setSize(static_cast<int>(channels), k_longestPeriod, false, true, true);
            m_outputs.resize(channels);
            for (size_t channel = 0; channel < channels; ++channel)
            {
                m_outputs[channel] = m_blocks.getWritePointer(static_cast<int>(channel));
                std::fill_n(m_outputs[channel], k_longestPeriod, 0.0f);
            }
            m_inputs.resize(inputs);
        }
        catch (const std::bad_alloc&)
        {
            // Without buffers of its own the app makes its blocks in the device's, as the framework does.
            m_blocks.setSize(0, 0);
            m_outputs.clear();
            m_inputs.clear();
        }
        m_heldFrames = 0;
        m_fadeIn = false;
        m_preparedPeriod = m_wrapped->getCurrentBufferSizeSamples();
        m_preparedRate = m_wrapped->getCurrentSampleRate();
        m_callback->audioDeviceAboutToStart(this);
    }

    // A server that changed its period (or its rate, as PipeWire's may) is met as a device that
    // starts anew: the callback is prepared again, here on the message thread, for what the
    // device now reports.
    void timerCallback() override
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
            m_heldFrames = 0;
            m_callback->audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
            return;
        }
        for (int start = 0; start < numSamples; start += k_longestPeriod)
        {
            const int length = std::min(k_longestPeriod, numSamples - start);
            for (int channel = 0; channel < numInputs; ++channel)
                m_inputs[static_cast<size_t>(channel)] = inputs[channel] + start;
            m_callback->audioDeviceIOCallbackWithContext(m_inputs.data(), numInputs, m_outputs.data(), numOutputs, length, context);
            for (int channel = 0; channel < numOutputs; ++channel)
            {
                if (m_fadeIn)
                    m_blocks.applyGainRamp(channel, 0, length, 0.0f, 1.0f);
                std::memcpy(outputs[channel] + start, m_outputs[static_cast<size_t>(channel)], static_cast<size_t>(length) * sizeof(float));
            }
            m_fadeIn = false;
            m_heldFrames = length;
        }
    }

    // A cycle the callback could not make: the last finished block played backwards and faded
    // out, so the sound goes on from the sample it stopped at and dies away without a step, then
    // silence; the next block made fades in.
    void holdWhilePrepared(float* const* outputs, int numOutputs, int numSamples)
    {
        const int held = std::min(m_heldFrames, numSamples);
        for (int channel = 0; channel < numOutputs; ++channel)
        {
            int frame = 0;
            if (channel < m_blocks.getNumChannels())
                for (const float* block = m_blocks.getReadPointer(channel); frame < held; ++frame)
                    outputs[channel][frame] = block[m_heldFrames - 1 - frame] * static_cast<float>(held - frame) / static_cast<float>(held + 1);
            std::fill(outputs[channel] + frame, outputs[channel] + numSamples, 0.0f);
        }
        m_heldFrames = 0;
        m_fadeIn = true;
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
    juce::AudioBuffer<float> m_blocks;
    std::vector<float*> m_outputs;
    std::vector<const float*> m_inputs;
    // Held by the message thread while it prepares the callback again, by the audio thread
    // (only ever tried) while it makes a block.
    juce::SpinLock m_handOver;
    int m_preparedPeriod = 0;
    double m_preparedRate = 0.0;
    // Audio thread: the frames of the last finished block in m_blocks, and whether the next
    // block fades in after a held cycle.
    int m_heldFrames = 0;
    bool m_fadeIn = false;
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

std::unique_ptr<juce::AudioIODevice> FinishedBlockDeviceType::wrap(std::unique_ptr<juce::AudioIODevice> device)
{
    if (device == nullptr)
        return nullptr;
    return std::make_unique<FinishedBlockDevice>(std::move(device));
}

} // namespace Verod::App
