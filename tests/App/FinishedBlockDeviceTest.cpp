// The app's JACK devices hand the app's callback buffers of their own and write the finished
// block to the device's ports at the end: a reader that takes a port while the app makes its
// next block (the next JACK client after a late cycle) reads the last block, not silence.
#include "App/FinishedBlockDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

constexpr int k_channels = 2;
constexpr int k_period = 64;
constexpr float k_lastBlock = 0.25f;
constexpr float k_nextBlock = 0.5f;

// A device whose "ports" the test can read in the middle of a callback, as another JACK client would.
class PortDevice : public juce::AudioIODevice
{
public:
    PortDevice() : juce::AudioIODevice("ports", "JACK") {}

    juce::AudioBuffer<float> ports { k_channels, 4 * k_period };
    int period = k_period;

    // One cycle of frames: the callback makes its block into the ports, or into its own buffers.
    void cycle(int frames)
    {
        callback->audioDeviceIOCallbackWithContext(nullptr, 0, ports.getArrayOfWritePointers(), k_channels, frames, {});
    }

    juce::StringArray getOutputChannelNames() override { return { "out_1", "out_2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { period }; }
    int getDefaultBufferSize() override { return period; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart(this);
    }
    void stop() override { callback = nullptr; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return period; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger(3); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
};

// Clears what it is given first, as the framework's player does, and reads the ports in the middle
// of its block.
class Player : public juce::AudioIODeviceCallback
{
public:
    explicit Player(const juce::AudioBuffer<float>& ports) : m_ports(ports) {}

    std::vector<float> seenInTheMiddle;

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            std::fill(outputs[channel], outputs[channel] + numSamples, 0.0f);
        seenInTheMiddle.clear();
        for (int channel = 0; channel < numOutputs; ++channel)
            seenInTheMiddle.insert(seenInTheMiddle.end(), m_ports.getReadPointer(channel), m_ports.getReadPointer(channel) + numSamples);
        for (int channel = 0; channel < numOutputs; ++channel)
            std::fill(outputs[channel], outputs[channel] + numSamples, k_nextBlock);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

private:
    const juce::AudioBuffer<float>& m_ports;
};

long count(const juce::AudioBuffer<float>& buffer, int frames, float value)
{
    long found = 0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        found += std::count(buffer.getReadPointer(channel), buffer.getReadPointer(channel) + frames, value);
    return found;
}

// A callback of the period the device started with is made in the wrapper's buffers; a longer one
// (a server whose period grew since) in the ports themselves, since nothing may be allocated then.
TEST(FinishedBlockDevice, ThePortsHoldTheLastBlockUntilTheNextIsFinished)
{
    struct Case
    {
        const char* label;
        int frames;
        float expectedInTheMiddle;
    };
    for (const auto& test : { Case { "the period it started with", k_period, k_lastBlock },
                              Case { "a longer period", 2 * k_period, 0.0f } })
    {
        auto owned = std::make_unique<PortDevice>();
        auto& ports = *owned;
        auto device = Verod::App::FinishedBlockDeviceType::wrap(std::move(owned));
        Player player(ports.ports);
        device->start(&player);
        for (int channel = 0; channel < k_channels; ++channel)
            juce::FloatVectorOperations::fill(ports.ports.getWritePointer(channel), k_lastBlock, ports.ports.getNumSamples());

        ports.cycle(test.frames);

        const auto samples = static_cast<long>(k_channels * test.frames);
        EXPECT_EQ(std::count(player.seenInTheMiddle.begin(), player.seenInTheMiddle.end(), test.expectedInTheMiddle), samples)
            << test.label;
        EXPECT_EQ(count(ports.ports, test.frames, k_nextBlock), samples) << test.label << ": the block reaches the ports";
        device->stop();
    }
}

} // namespace
