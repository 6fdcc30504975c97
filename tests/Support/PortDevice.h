#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <utility>

namespace Verod::Test
{
// An audio device the test runs cycle by cycle, as a JACK server runs its clients: its period and
// rate are the test's to change, its first `connected` ports are the ones the callback gets, and
// a change of those restarts the callback (stopped, then started with the ports now connected),
// as the framework's JACK device does when ports are connected or disconnected. The ports hold
// `portFrames` frames, which the test reads as another client would.
class PortDevice : public juce::AudioIODevice
{
public:
    PortDevice(int numPorts, int portFrames, int firstPeriod, double firstRate)
        : juce::AudioIODevice("ports", "JACK"), ports(numPorts, portFrames), period(firstPeriod), rate(firstRate),
          connected(numPorts)
    {
        ports.clear();
    }

    juce::AudioBuffer<float> ports;
    std::atomic<int> period;
    std::atomic<double> rate;
    int connected;

    // One cycle of frames: the callback makes its block into the connected ports; without a
    // callback they are silenced, as the framework's JACK device does.
    void cycle(int frames)
    {
        if (m_callback == nullptr)
        {
            for (int port = 0; port < connected; ++port)
                juce::FloatVectorOperations::clear(ports.getWritePointer(port), frames);
            return;
        }
        m_callback->audioDeviceIOCallbackWithContext(nullptr, 0, ports.getArrayOfWritePointers(), connected, frames, {});
    }

    // Message thread, between cycles; `heldCycles` of the period run while the callback is
    // stopped, as the server's cycles go on while the device restarts it.
    void changeConnections(int numPorts, int heldCycles = 0)
    {
        auto* running = m_callback;
        stop();
        connected = numPorts;
        for (int held = 0; held < heldCycles; ++held)
            cycle(period);
        start(running);
    }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int port = 1; port <= ports.getNumChannels(); ++port)
            names.add("out_" + juce::String(port));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate.load() }; }
    juce::Array<int> getAvailableBufferSizes() override { return { period.load() }; }
    int getDefaultBufferSize() override { return period; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        if (callback != nullptr)
            callback->audioDeviceAboutToStart(this);
        m_callback = callback;
    }
    void stop() override
    {
        if (auto* stopped = std::exchange(m_callback, nullptr))
            stopped->audioDeviceStopped();
    }
    bool isPlaying() override { return m_callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return period; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger((1 << connected) - 1); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* m_callback = nullptr;
};
} // namespace Verod::Test
