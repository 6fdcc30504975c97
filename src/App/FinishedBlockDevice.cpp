#include "App/FinishedBlockDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Verod::App
{

namespace
{

class FinishedBlockDevice : public juce::AudioIODevice, private juce::AudioIODeviceCallback
{
public:
    explicit FinishedBlockDevice(std::unique_ptr<juce::AudioIODevice> wrapped)
        : juce::AudioIODevice(wrapped->getName(), wrapped->getTypeName()), m_wrapped(std::move(wrapped))
    {
    }

    ~FinishedBlockDevice() override
    {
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
    void close() override { m_wrapped->close(); }
    bool isOpen() override { return m_wrapped->isOpen(); }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        m_callback = callback;
        m_wrapped->start(callback != nullptr ? this : nullptr);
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

private:
    // Called by the wrapped device as it starts, before its first callback.
    void audioDeviceAboutToStart(juce::AudioIODevice*) override
    {
        const int channels = m_wrapped->getActiveOutputChannels().countNumberOfSetBits();
        const int frames = m_wrapped->getCurrentBufferSizeSamples();
        try
        {
            m_blocks.setSize(std::max(channels, 1), std::max(frames, 1));
            m_blocks.clear();
            m_pointers.assign(static_cast<size_t>(std::max(channels, 1)), nullptr);
        }
        catch (const std::bad_alloc&)
        {
            // Without buffers of its own the app makes its blocks in the device's, as the framework does.
            m_blocks.setSize(0, 0);
            m_pointers.clear();
        }
        m_callback->audioDeviceAboutToStart(this);
    }

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        if (numOutputs > static_cast<int>(m_pointers.size()) || numSamples > m_blocks.getNumSamples())
        {
            m_callback->audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
            return;
        }
        for (int channel = 0; channel < numOutputs; ++channel)
            m_pointers[static_cast<size_t>(channel)] = m_blocks.getWritePointer(channel);
        m_callback->audioDeviceIOCallbackWithContext(inputs, numInputs, m_pointers.data(), numOutputs, numSamples, context);
        for (int channel = 0; channel < numOutputs; ++channel)
            std::memcpy(outputs[channel], m_pointers[static_cast<size_t>(channel)], static_cast<size_t>(numSamples) * sizeof(float));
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
    std::vector<float*> m_pointers;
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
