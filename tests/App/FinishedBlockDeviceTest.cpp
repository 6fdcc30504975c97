// The app's JACK devices hand the app's callback buffers of their own and write the finished
// block to the device's ports at the end: a reader that takes a port while the app makes its
// next block (the next JACK client after a late cycle) reads the last block, not silence, also
// after the server changed its period, which prepares the callback again.
#include "App/FinishedBlockDevice.h"

#include "Support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Verod::Testing::AudioThreadGuard;

constexpr int k_channels = 2;
constexpr int k_period = 64;
constexpr double k_rate = 48000.0;
// Past the longest period of a JACK server.
constexpr int k_portFrames = 9000;
constexpr float k_lastBlock = 0.25f;
constexpr float k_nextBlock = 0.5f;

// A device whose "ports" the test can read in the middle of a callback, as another JACK client
// would, and whose period the test changes as a JACK server's.
class PortDevice : public juce::AudioIODevice
{
public:
    PortDevice() : juce::AudioIODevice("ports", "JACK") {}

    juce::AudioBuffer<float> ports { k_channels, k_portFrames };
    std::atomic<int> period { k_period };
    std::atomic<double> rate { k_rate };

    // One cycle of frames: the callback makes its block into the ports, or into its own buffers.
    void cycle(int frames)
    {
        callback->audioDeviceIOCallbackWithContext(nullptr, 0, ports.getArrayOfWritePointers(), k_channels, frames, {});
    }

    juce::StringArray getOutputChannelNames() override { return { "out_1", "out_2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate.load() }; }
    juce::Array<int> getAvailableBufferSizes() override { return { period.load() }; }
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
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger(3); }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
};

// Clears what it is given first, as the framework's player does, and counts the zeros the ports
// hold in the middle of its block; records the period and rate it is prepared for, as the
// player's prepareToPlay would be called with them.
class Player : public juce::AudioIODeviceCallback
{
public:
    explicit Player(const juce::AudioBuffer<float>& ports) : m_ports(ports) {}

    int watchedFrames = k_period;
    long zerosSeenInTheMiddle = 0;
    int blocksMade = 0;
    struct Preparation
    {
        int period;
        double rate;
        bool operator==(const Preparation&) const = default;
    };
    std::vector<Preparation> preparations;
    // Runs on the message thread inside the preparation, while the player would hold its lock.
    std::function<void()> whilePreparing;

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            std::fill(outputs[channel], outputs[channel] + numSamples, 0.0f);
        for (int channel = 0; channel < numOutputs; ++channel)
            zerosSeenInTheMiddle += std::count(m_ports.getReadPointer(channel), m_ports.getReadPointer(channel) + watchedFrames, 0.0f);
        for (int channel = 0; channel < numOutputs; ++channel)
            std::fill(outputs[channel], outputs[channel] + numSamples, k_nextBlock);
        ++blocksMade;
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        preparations.push_back({ device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate() });
        if (whilePreparing)
            whilePreparing();
    }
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

// Runs the message loop until the player was prepared `times` times, or for ten seconds, which
// only a missing or hung preparation takes.
void awaitPreparations(const Player& player, size_t times)
{
    for (int tries = 0; tries < 400 && player.preparations.size() < times; ++tries)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(25);
}

struct Wrapped
{
    Wrapped() : ports(*new PortDevice), device(Verod::App::FinishedBlockDeviceType::wrap(std::unique_ptr<PortDevice>(&ports))) {}

    void fillPorts(float value)
    {
        for (int channel = 0; channel < k_channels; ++channel)
            juce::FloatVectorOperations::fill(ports.ports.getWritePointer(channel), value, k_portFrames);
    }

    PortDevice& ports;
    std::unique_ptr<juce::AudioIODevice> device;
};

// Whatever period the server runs at now, the callback makes its block in the wrapper's buffers
// and nothing is allocated for it: a server may lengthen its period while the app plays.
TEST(FinishedBlockDevice, ThePortsHoldTheLastBlockUntilTheNextIsFinishedAtAnyPeriod)
{
    struct Case
    {
        const char* label;
        int frames;
    };
    for (const auto& test : { Case { "the period it started with", k_period }, Case { "twice that", 2 * k_period },
                              Case { "the longest JACK period", 8192 }, Case { "longer than any JACK period", k_portFrames } })
    {
        Wrapped wrapped;
        Player player(wrapped.ports.ports);
        wrapped.device->start(&player);
        wrapped.fillPorts(k_lastBlock);
        player.watchedFrames = test.frames;

        AudioThreadGuard::clear();
        {
            const AudioThreadGuard::Scope audio;
            wrapped.ports.cycle(test.frames);
        }

        EXPECT_EQ(player.zerosSeenInTheMiddle, 0) << test.label;
        EXPECT_EQ(count(wrapped.ports.ports, test.frames, k_nextBlock), static_cast<long>(k_channels * test.frames))
            << test.label << ": the block reaches the ports";
        if (AudioThreadGuard::isAvailable())
        {
            EXPECT_EQ(AudioThreadGuard::count(), 0u) << test.label << "\n" << AudioThreadGuard::describeAll();
        }
        wrapped.device->stop();
    }
}

// A server that changes its period or rate is met as a new device: the callback (the player, and
// so the processor's prepareToPlay) is prepared again with what changed, on the message thread,
// once.
TEST(FinishedBlockDevice, APeriodOrRateChangePreparesTheCallbackAgain)
{
    struct Case
    {
        const char* label;
        Player::Preparation changed;
    };
    for (const auto& test : { Case { "a longer period", { 256, k_rate } }, Case { "a shorter period", { 32, k_rate } },
                              Case { "the longest JACK period", { 8192, k_rate } }, Case { "another rate", { k_period, 44100.0 } } })
    {
        Wrapped wrapped;
        Player player(wrapped.ports.ports);
        wrapped.device->start(&player);

        wrapped.ports.period = test.changed.period;
        wrapped.ports.rate = test.changed.rate;
        wrapped.ports.cycle(test.changed.period);
        awaitPreparations(player, 2);
        ASSERT_EQ(player.preparations, (std::vector<Player::Preparation> { { k_period, k_rate }, test.changed })) << test.label;

        // What it is prepared for is not prepared again.
        wrapped.ports.cycle(test.changed.period);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(600);
        EXPECT_EQ(player.preparations.size(), 2u) << test.label;
        wrapped.device->stop();
    }
}

// The cycles the server runs while the callback is prepared again do not wait for the
// preparation (the framework's player holds its lock through prepareToPlay) and leave no step in
// the sound: the last block fades out, and the first one after the preparation fades in.
TEST(FinishedBlockDevice, CyclesDuringAPreparationNeitherWaitNorStep)
{
    Wrapped wrapped;
    Player player(wrapped.ports.ports);
    wrapped.device->start(&player);
    wrapped.ports.cycle(k_period);

    constexpr int newPeriod = 2 * k_period;
    int blocksMadeWhilePreparing = -1;
    std::vector<float> heldPort;
    AudioThreadGuard::clear();
    player.whilePreparing = [&]
    {
        const int blocksBefore = player.blocksMade;
        std::thread audio([&]
        {
            const AudioThreadGuard::Scope audioThread;
            wrapped.ports.cycle(newPeriod);
        });
        audio.join();
        blocksMadeWhilePreparing = player.blocksMade - blocksBefore;
        heldPort.assign(wrapped.ports.ports.getReadPointer(0), wrapped.ports.ports.getReadPointer(0) + newPeriod);
    };
    wrapped.ports.period = newPeriod;
    awaitPreparations(player, 2);
    ASSERT_EQ(player.preparations.size(), 2u);

    EXPECT_EQ(blocksMadeWhilePreparing, 0) << "a cycle during the preparation called into the player";
    if (AudioThreadGuard::isAvailable())
    {
        EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
    }
    // The held cycle starts where the last block ended and dies away.
    EXPECT_NEAR(heldPort.front(), k_nextBlock, 0.01f);
    EXPECT_NEAR(heldPort[k_period - 1], 0.0f, 0.01f);
    EXPECT_EQ(std::count(heldPort.begin() + k_period, heldPort.end(), 0.0f), newPeriod - k_period);

    // The first block after it comes in from silence.
    wrapped.ports.cycle(newPeriod);
    EXPECT_NEAR(wrapped.ports.ports.getSample(0, 0), 0.0f, 0.01f);
    EXPECT_NEAR(wrapped.ports.ports.getSample(0, newPeriod - 1), k_nextBlock, 0.01f);
    wrapped.device->stop();
}

} // namespace
