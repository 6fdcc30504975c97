// The app's JACK devices hand the app's callback buffers of their own and write the finished
// block to the device's ports at the end: a reader that takes a port while the app makes its
// next block (the next JACK client after a late cycle) reads the last block, not silence, also
// after the server changed its period, which prepares the callback again and is heard as one
// short fade.
#include "App/FinishedBlockDevice.h"

#include "Support/AudioThreadGuard.h"
#include "Support/PortDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Verod::App::FinishedBlockDeviceType;
using Verod::Test::PortDevice;
using Verod::Testing::AudioThreadGuard;

constexpr int k_channels = 2;
constexpr int k_period = 64;
constexpr double k_rate = 48000.0;
// Past the longest period of a JACK server.
constexpr int k_portFrames = 9000;
constexpr float k_lastBlock = 0.25f;
constexpr float k_nextBlock = 0.5f;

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

// A sine whose phase jumps by half a turn at every preparation, as a processor's sound may start
// anew from a reset: played as made, each preparation would be a step of up to twice its
// amplitude.
class SinePlayer : public juce::AudioIODeviceCallback
{
public:
    static constexpr float k_amplitude = 0.5f;
    // A quarter turn every 64 frames at 48 kHz.
    static constexpr double k_frequency = k_rate / 256.0;
    // The largest step between two of its samples.
    static float largestStep() { return k_amplitude * static_cast<float>(2.0 * juce::MathConstants<double>::pi * k_frequency / k_rate); }

    int preparations = 0;

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        const double step = 2.0 * juce::MathConstants<double>::pi * k_frequency / k_rate;
        for (int frame = 0; frame < numSamples; ++frame)
        {
            const auto value = k_amplitude * static_cast<float>(std::sin(m_phase));
            for (int channel = 0; channel < numOutputs; ++channel)
                outputs[channel][frame] = value;
            m_phase += step;
        }
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override
    {
        if (++preparations > 1)
            m_phase += juce::MathConstants<double>::pi;
    }
    void audioDeviceStopped() override {}

private:
    double m_phase = 0.0;
};

float largestStep(const float* samples, int frames, float before)
{
    float largest = 0.0f;
    for (int frame = 0; frame < frames; ++frame)
    {
        largest = std::max(largest, std::abs(samples[frame] - before));
        before = samples[frame];
    }
    return largest;
}

struct Wrapped
{
    Wrapped()
        : ports(*new PortDevice(k_channels, k_portFrames, k_period, k_rate)),
          device(Verod::App::FinishedBlockDeviceType::wrap(std::unique_ptr<PortDevice>(&ports)))
    {
    }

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
// so the processor's prepareToPlay) is prepared again with what changed, on the message thread
// (the device keeper's timer asks), once.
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

        FinishedBlockDeviceType::prepareForNewPeriod(wrapped.device.get());
        EXPECT_EQ(player.preparations.size(), 1u) << test.label << ": nothing changed yet";

        wrapped.ports.period = test.changed.period;
        wrapped.ports.rate = test.changed.rate;
        wrapped.ports.cycle(test.changed.period);
        FinishedBlockDeviceType::prepareForNewPeriod(wrapped.device.get());
        ASSERT_EQ(player.preparations, (std::vector<Player::Preparation> { { k_period, k_rate }, test.changed })) << test.label;

        // What it is prepared for is not prepared again.
        wrapped.ports.cycle(test.changed.period);
        FinishedBlockDeviceType::prepareForNewPeriod(wrapped.device.get());
        EXPECT_EQ(player.preparations.size(), 2u) << test.label;
        wrapped.device->stop();
    }
}

// The cycles the server runs while the callback is prepared again do not wait for the
// preparation (the framework's player holds its lock through prepareToPlay) and leave no step in
// the sound: what was played last fades out from its last sample, and the first block after the
// preparation goes on from where that fade got to.
TEST(FinishedBlockDevice, CyclesDuringAPreparationNeitherWaitNorStep)
{
    Wrapped wrapped;
    Player player(wrapped.ports.ports);
    wrapped.device->start(&player);
    for (int cycle = 0; cycle < 8; ++cycle)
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
    FinishedBlockDeviceType::prepareForNewPeriod(wrapped.device.get());
    ASSERT_EQ(player.preparations.size(), 2u);

    EXPECT_EQ(blocksMadeWhilePreparing, 0) << "a cycle during the preparation called into the player";
    if (AudioThreadGuard::isAvailable())
    {
        EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
    }
    // The held cycle starts where the last block ended and falls.
    EXPECT_NEAR(heldPort.front(), k_nextBlock, 0.01f);
    EXPECT_TRUE(std::is_sorted(heldPort.rbegin(), heldPort.rend())) << "the held cycle rises somewhere";
    EXPECT_LT(heldPort.back(), heldPort.front());

    // The first block after it goes on from there, without a step.
    wrapped.ports.cycle(newPeriod);
    EXPECT_LT(largestStep(wrapped.ports.ports.getReadPointer(0), newPeriod, heldPort.back()), 0.01f);
    wrapped.device->stop();
}

// The message thread may prepare the callback between two cycles, so that no cycle is held: the
// first block of the new preparation, whose sound may start from anything, still fades in from
// what was played, and the sound has no step larger than its own.
TEST(FinishedBlockDevice, APreparationBetweenTwoCyclesIsFollowedByAFade)
{
    struct Case
    {
        const char* label;
        int newPeriod;
    };
    for (const auto& test : { Case { "the same period", k_period }, Case { "a longer one", 4096 }, Case { "a shorter one", 16 } })
    {
        Wrapped wrapped;
        SinePlayer player;
        wrapped.device->start(&player);
        // Five quarter turns: the last sample is near the sine's top, where a missing fade steps most.
        for (int cycle = 0; cycle < 5; ++cycle)
            wrapped.ports.cycle(k_period);
        const float lastPlayed = wrapped.ports.ports.getSample(0, k_period - 1);
        ASSERT_GT(std::abs(lastPlayed), 0.8f * SinePlayer::k_amplitude) << test.label;

        wrapped.ports.period = test.newPeriod;
        wrapped.ports.rate = test.newPeriod == k_period ? 44100.0 : k_rate;
        FinishedBlockDeviceType::prepareForNewPeriod(wrapped.device.get());
        ASSERT_EQ(player.preparations, 2) << test.label;

        float before = lastPlayed;
        float largest = 0.0f;
        for (int played = 0; played < 2048; played += test.newPeriod)
        {
            wrapped.ports.cycle(test.newPeriod);
            largest = std::max(largest, largestStep(wrapped.ports.ports.getReadPointer(0), test.newPeriod, before));
            before = wrapped.ports.ports.getSample(0, test.newPeriod - 1);
        }
        EXPECT_LT(largest, 2.0f * SinePlayer::largestStep()) << test.label;
        wrapped.device->stop();
    }
}

// A JACK device restarts the callback whenever its ports are connected or disconnected (and the
// processor is prepared anew, its sound may start from anything), silencing its ports for the
// cycles the restart takes. The first blocks after it fade in from what each port held: from
// that silence, from the last block where no cycle fell inside the restart, or from the old
// block a port connected again still holds; the sound has no step larger than its own.
TEST(FinishedBlockDevice, TheSoundAfterAConnectionChangeFadesIn)
{
    struct Case
    {
        const char* label;
        int period;
        int portsBefore;
        int portsAfter;
        int heldCycles;
    };
    const Case cases[] = {
        { "a port disconnected, two cycles silenced meanwhile", k_period, 2, 1, 2 },
        { "a port disconnected between two cycles", k_period, 2, 1, 0 },
        { "a port connected again, a cycle silenced meanwhile", k_period, 1, 2, 1 },
        { "a port connected again between two cycles", k_period, 1, 2, 0 },
        { "a port disconnected between two cycles at 16 frames", 16, 2, 1, 0 },
    };
    // What a port disconnected before still holds: the last block it played, long ago.
    constexpr float k_oldBlock = -0.4f;
    for (const auto& test : cases)
    {
        Wrapped wrapped;
        wrapped.fillPorts(k_oldBlock);
        SinePlayer player;
        PortDevice& device = wrapped.ports;
        device.period = test.period;
        device.connected = test.portsBefore;
        wrapped.device->start(&player);
        // Five quarter turns: the last sample is near the sine's top, where a missing fade steps most.
        for (int played = 0; played < 5 * 64; played += test.period)
            device.cycle(test.period);
        ASSERT_GT(std::abs(device.ports.getSample(0, test.period - 1)), 0.8f * SinePlayer::k_amplitude) << test.label;

        device.changeConnections(test.portsAfter, test.heldCycles);
        ASSERT_EQ(player.preparations, 2) << test.label;

        std::vector<float> before(static_cast<size_t>(test.portsAfter));
        for (int port = 0; port < test.portsAfter; ++port)
            before[static_cast<size_t>(port)] = device.ports.getSample(port, test.period - 1);
        std::vector<float> largest(static_cast<size_t>(test.portsAfter), 0.0f);
        for (int played = 0; played < 2048; played += test.period)
        {
            device.cycle(test.period);
            for (int port = 0; port < test.portsAfter; ++port)
            {
                const auto index = static_cast<size_t>(port);
                largest[index] = std::max(largest[index], largestStep(device.ports.getReadPointer(port), test.period, before[index]));
                before[index] = device.ports.getSample(port, test.period - 1);
            }
        }
        for (int port = 0; port < test.portsAfter; ++port)
            EXPECT_LT(largest[static_cast<size_t>(port)], 2.0f * SinePlayer::largestStep()) << test.label << ": port " << port + 1;
        wrapped.device->stop();
    }
}

// A fade is as long in time at the shortest periods as at the long ones: one period would be a
// click at 64 frames and a dip of a tenth of a second at 4096. Measured on a constant, with the
// preparation holding cycles until what was played has faded out.
TEST(FinishedBlockDevice, FadesLastTheSameTimeAtAnyPeriod)
{
    struct Fades
    {
        int out = 0;
        int in = 0;
    };
    auto measure = [](int period)
    {
        Wrapped wrapped;
        Player player(wrapped.ports.ports);
        wrapped.ports.period = 2 * period;
        wrapped.device->start(&player);
        for (int played = 0; played < 4096; played += 2 * period)
            wrapped.ports.cycle(2 * period);

        Fades fades;
        std::vector<float> held;
        player.whilePreparing = [&]
        {
            std::thread audio([&]
            {
                for (int cycle = 0; cycle < 1000; ++cycle)
                {
                    wrapped.ports.cycle(period);
                    const float* port = wrapped.ports.ports.getReadPointer(0);
                    held.insert(held.end(), port, port + period);
                    if (std::all_of(port, port + period, [](float sample) { return sample == 0.0f; }))
                        break;
                }
            });
            audio.join();
        };
        wrapped.ports.period = period;
        FinishedBlockDeviceType::prepareForNewPeriod(wrapped.device.get());
        fades.out = static_cast<int>(std::find(held.begin(), held.end(), 0.0f) - held.begin());

        for (int cycle = 0; cycle < 1000; ++cycle)
        {
            wrapped.ports.cycle(period);
            const float* port = wrapped.ports.ports.getReadPointer(0);
            const auto whole = std::find(port, port + period, k_nextBlock);
            fades.in += static_cast<int>(whole - port);
            if (whole != port + period)
                break;
        }
        wrapped.device->stop();
        return fades;
    };

    const auto milliseconds = [](int frames) { return 1000.0 * frames / k_rate; };
    const Fades shortest = measure(64);
    const Fades longer = measure(4096);
    EXPECT_GE(milliseconds(shortest.out), 2.0) << "a fade-out at 64 frames is a click";
    EXPECT_EQ(shortest.out, longer.out) << milliseconds(shortest.out) << " ms at 64 frames, " << milliseconds(longer.out) << " ms at 4096";
    EXPECT_EQ(shortest.in, shortest.out) << "the fade-in at 64 frames";
    EXPECT_EQ(longer.in, longer.out) << "the fade-in at 4096 frames";
}

// The framework's device manager between a wrapped port device and a player, as in the app.
class PortType : public juce::AudioIODeviceType
{
public:
    PortType() : juce::AudioIODeviceType("ports type") {}
    PortDevice* created = nullptr;

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : juce::StringArray("ports"); }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override { return asInput || device == nullptr ? -1 : 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        return outputName == "ports" ? (created = new PortDevice(k_channels, k_portFrames, k_period, k_rate)) : nullptr;
    }
};

struct ManagedPorts
{
    // The device starts with its first `firstPorts` ports connected.
    explicit ManagedPorts(int firstPorts = k_channels)
    {
        auto type = std::make_unique<PortType>();
        auto& ports = *type;
        manager.addAudioDeviceType(std::make_unique<FinishedBlockDeviceType>(std::move(type)));
        EXPECT_EQ(manager.initialise(0, k_channels, nullptr, true), juce::String());
        created = ports.created;
        if (created == nullptr)
            return;
        player = std::make_unique<Player>(device().ports);
        manager.addAudioCallback(player.get());
        if (firstPorts != device().connected)
            device().changeConnections(firstPorts);
        // The manager's first callback sizes its scratch buffer.
        device().cycle(k_period);
    }
    ~ManagedPorts()
    {
        if (player != nullptr)
            manager.removeAudioCallback(player.get());
        manager.closeAudioDevice();
    }

    PortDevice& device() { return *created; }

    // The allocations and frees on the audio thread in one cycle.
    long allocationsIn(int frames)
    {
        AudioThreadGuard::clear();
        {
            const AudioThreadGuard::Scope audio;
            device().cycle(frames);
        }
        const auto findings = AudioThreadGuard::findings();
        return std::count_if(findings.begin(), findings.end(), [](const AudioThreadGuard::Finding& finding)
        {
            return finding.kind == AudioThreadGuard::Kind::Allocation || finding.kind == AudioThreadGuard::Kind::Free;
        });
    }

    juce::AudioDeviceManager manager;
    PortDevice* created = nullptr;
    std::unique_ptr<Player> player;
};

void wrappedFill(PortDevice& device, float value)
{
    for (int channel = 0; channel < k_channels; ++channel)
        juce::FloatVectorOperations::fill(device.ports.getWritePointer(channel), value, k_portFrames);
}

// The framework's device manager grows a scratch buffer to the longest block it is handed, in the
// callback: with the manager between the device and the player, a server's longer period
// allocates nothing on the audio thread, before the new preparation and after it.
TEST(FinishedBlockDevice, ALongerPeriodAllocatesNothingWithTheDeviceManagerInThePath)
{
    if (!AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();

    ManagedPorts managed;
    ASSERT_NE(managed.created, nullptr);
    PortDevice& device = managed.device();
    for (const int period : { 4096, 8192 })
    {
        device.period = period;
        EXPECT_EQ(managed.allocationsIn(period), 0) << "at " << period << " frames, before the preparation\n" << AudioThreadGuard::describeAll();
        FinishedBlockDeviceType::prepareForNewPeriod(managed.manager.getCurrentAudioDevice());
        EXPECT_EQ(managed.player->preparations.back().period, period);
        EXPECT_EQ(managed.allocationsIn(period), 0) << "at " << period << " frames\n" << AudioThreadGuard::describeAll();
        EXPECT_EQ(count(device.ports, period, k_nextBlock), static_cast<long>(k_channels * period)) << "the block reaches the ports";
    }
}

// A JACK device restarts its callback whenever its ports are connected or disconnected, with the
// ports now connected: at the longest period, after the app started at a short one, neither a
// disconnection nor a connection allocates on the audio thread (also where the app started with
// one port, whose blocks asked the least of the device manager), and each block reaches the ports
// still connected.
TEST(FinishedBlockDevice, AConnectionChangeAtTheLongestPeriodAllocatesNothing)
{
    if (!AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();

    struct Case
    {
        const char* label;
        int firstPorts;
        std::vector<int> connections;
    };
    for (const auto& test : { Case { "started with two ports", 2, { 1, 2, 1, 2 } }, Case { "started with one port", 1, { 2, 1, 2 } } })
    {
        ManagedPorts managed(test.firstPorts);
        ASSERT_NE(managed.created, nullptr);
        PortDevice& device = managed.device();
        constexpr int longest = 8192;
        device.period = longest;
        FinishedBlockDeviceType::prepareForNewPeriod(managed.manager.getCurrentAudioDevice());
        device.cycle(longest);

        for (const int ports : test.connections)
        {
            device.changeConnections(ports);
            wrappedFill(device, 0.0f);
            EXPECT_EQ(managed.allocationsIn(longest), 0) << test.label << ", then " << ports << " port(s) connected\n"
                                                         << AudioThreadGuard::describeAll();
            // Past the fade that follows the change (5 ms).
            EXPECT_EQ(count(device.ports, longest, k_nextBlock), static_cast<long>(ports * (longest - 240)))
                << test.label << ": the block reaches the connected ports";
        }
    }
}

} // namespace
