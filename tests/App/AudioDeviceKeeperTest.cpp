// The keeper against back-ends whose devices come and go on the test's command: a choice is
// saved when made and never overwritten by a fallback, a stopped device is reported and opened
// again when the probe sees it back, and a start without devices says so and recovers.
#include "App/AudioDeviceKeeper.h"
#include "App/FinishedBlockDevice.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Verod::App
{
namespace
{

// Which devices exist, per back-end; a device that vanishes stops the way a JACK client does
// when its server quits: it is no longer open, and its callback is told it stopped.
class DeviceWorld
{
public:
    class Device;

    void setPresent(const juce::String& typeName, const juce::String& deviceName, bool present);
    juce::StringArray present(const juce::String& typeName) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        juce::StringArray names;
        for (const auto& [key, isPresent] : m_present)
            if (isPresent && key.first == typeName)
                names.add(key.second);
        return names;
    }
    bool isPresent(const juce::String& typeName, const juce::String& deviceName) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_present.find({ typeName, deviceName });
        return found != m_present.end() && found->second;
    }
    int opens() const { return m_opens; }
    // The period of every device, as a JACK server's that the test changes.
    std::atomic<int> period { 256 };
    // Devices that stopped by themselves and are still held by someone.
    int stoppedDevicesHeld() const;
    // Listed devices that fail to open, as a JACK server that refuses new clients.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // The device's callback is told it stopped while the device is still open, as when a JACK
    // client is still inside its shutdown on libjack's thread.
    void stopWithoutClosing(const juce::String& typeName, const juce::String& deviceName);

private:
    friend class Device;
    mutable std::mutex m_mutex;
    std::map<std::pair<juce::String, juce::String>, bool> m_present;
    std::set<Device*> m_devices;
    int m_opens = 0;
    bool m_refusing = false;
};

class DeviceWorld::Device : public juce::AudioIODevice
{
public:
    Device(DeviceWorld& world, const juce::String& deviceTypeName, const juce::String& deviceName)
        : AudioIODevice(deviceName, deviceTypeName), m_world(world)
    {
        const std::lock_guard<std::mutex> lock(m_world.m_mutex);
        m_world.m_devices.insert(this);
    }
    ~Device() override
    {
        close();
        const std::lock_guard<std::mutex> lock(m_world.m_mutex);
        m_world.m_devices.erase(this);
    }

    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        ++m_world.m_opens;
        if (m_dead || m_world.m_refusing || ! m_world.isPresent(getTypeName(), getName()))
            return "gone";
        m_open = true;
        return {};
    }
    void close() override
    {
        stop();
        m_open = false;
    }
    bool isOpen() override { return m_open; }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        if (! m_open || callback == nullptr)
            return;
        callback->audioDeviceAboutToStart(this);
        m_callback = callback;
    }
    void stop() override
    {
        if (auto* callback = std::exchange(m_callback, nullptr))
            callback->audioDeviceStopped();
    }
    bool isPlaying() override { return m_callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return m_world.period; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    bool isDead() const { return m_dead; }
    // Like a JACK client whose server quit, a device that vanished never opens again.
    void vanish()
    {
        stop();
        m_open = false;
        m_dead = true;
    }

private:
    DeviceWorld& m_world;
    bool m_open = false;
    bool m_dead = false;
    juce::AudioIODeviceCallback* m_callback = nullptr;
};

int DeviceWorld::stoppedDevicesHeld() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_devices.begin(), m_devices.end(), [](auto* device) { return device->isDead(); }));
}

void DeviceWorld::stopWithoutClosing(const juce::String& typeName, const juce::String& deviceName)
{
    std::set<Device*> stopping;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto* device : m_devices)
            if (device->getTypeName() == typeName && device->getName() == deviceName)
                stopping.insert(device);
    }
    for (auto* device : stopping)
        device->stop();
}

void DeviceWorld::setPresent(const juce::String& typeName, const juce::String& deviceName, bool present)
{
    std::set<Device*> vanishing;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_present[{ typeName, deviceName }] = present;
        if (! present)
            for (auto* device : m_devices)
                if (device->getTypeName() == typeName && device->getName() == deviceName)
                    vanishing.insert(device);
    }
    for (auto* device : vanishing)
        device->vanish();
}

class WorldDeviceType : public juce::AudioIODeviceType
{
public:
    // onScan runs at the start of every scan.
    WorldDeviceType(DeviceWorld& world, const juce::String& deviceTypeName, std::function<void()> onScan = {})
        : AudioIODeviceType(deviceTypeName), m_world(world), m_onScan(std::move(onScan))
    {
    }

    void scanForDevices() override
    {
        if (m_onScan)
            m_onScan();
        m_names = m_world.present(getTypeName());
    }
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : m_names;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return asInput || device == nullptr ? -1 : m_names.indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        return m_names.contains(outputName) ? new DeviceWorld::Device(m_world, getTypeName(), outputName) : nullptr;
    }

private:
    DeviceWorld& m_world;
    std::function<void()> m_onScan;
    juce::StringArray m_names;
};

struct CountingCallback : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override {}
    void audioDeviceAboutToStart(juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override { ++stops; }
    int starts = 0, stops = 0;
};

const juce::String k_jack = "JACK", k_alsa = "ALSA";

juce::String choiceText(const juce::String& typeName, const juce::String& deviceName)
{
    return "<DEVICESETUP deviceType=\"" + typeName + "\" audioOutputDeviceName=\"" + deviceName + "\"/>";
}

// One app's worth of device handling: a manager over the world's back-ends (JACK first, as the
// app orders them), a probe over another set of them, the settings, and the keeper.
class AudioDeviceKeeperTest : public ::testing::Test
{
protected:
    // Starts as the framework's holder does: the saved setup, else the default device. The app
    // wraps its JACK devices (FinishedBlockDevice.h); the tests of the keeper's own choices don't.
    void start(const juce::String& preferredDevice = {}, int closeStoppedAfterMilliseconds = 0, bool wrapJack = false)
    {
        for (const auto& typeName : { k_jack, k_alsa })
        {
            auto type = std::make_unique<WorldDeviceType>(world, typeName);
            if (wrapJack && typeName == k_jack)
                manager.addAudioDeviceType(std::make_unique<FinishedBlockDeviceType>(std::move(type)));
            else
                manager.addAudioDeviceType(std::move(type));
        }
        manager.addAudioCallback(&callback);
        const auto saved = settings.getXmlValue(AudioDeviceKeeper::k_settingsKey);
        manager.initialise(0, 2, saved.get(), true, preferredDevice);
        keeper = std::make_unique<AudioDeviceKeeper>(manager, settings, probe, 0, 2, closeStoppedAfterMilliseconds);
    }

    void TearDown() override
    {
        keeper = nullptr;
        manager.removeAudioCallback(&callback);
        manager.closeAudioDevice();
    }

    // What the settings window does when the user picks a back-end (without its pause).
    void chooseBackEnd(const juce::String& typeName)
    {
        for (auto* type : manager.getAvailableDeviceTypes())
            type->scanForDevices();
        manager.closeAudioDevice();
        manager.setCurrentAudioDeviceType(typeName, true);
    }

    // The probe's next answer, then the keeper's next look.
    void probeAndCheck()
    {
        probe.scanNow();
        keeper->check();
    }

    juce::String playing()
    {
        auto* device = manager.getCurrentAudioDevice();
        if (device == nullptr || ! device->isOpen() || ! device->isPlaying())
            return "nothing";
        return device->getTypeName() + " " + device->getName();
    }

    juce::String saved() const
    {
        const auto setup = settings.getXmlValue(AudioDeviceKeeper::k_settingsKey);
        if (setup == nullptr)
            return "nothing";
        return setup->getStringAttribute("deviceType") + " " + setup->getStringAttribute("audioOutputDeviceName");
    }

    DeviceWorld world;
    juce::PropertySet settings;
    juce::AudioDeviceManager manager;
    CountingCallback callback;
    // Scans that ran while the manager still held a device that had stopped by itself.
    int scansBesideAStoppedDevice = 0;
    std::function<void()> duringScan;
    DeviceAvailabilityProbe probe {
        [this] {
            DeviceAvailabilityProbe::DeviceTypeList types;
            for (const auto& typeName : { k_jack, k_alsa })
                types.push_back(std::make_unique<WorldDeviceType>(world, typeName, [this] {
                    if (world.stoppedDevicesHeld() > 0)
                        ++scansBesideAStoppedDevice;
                    if (duringScan)
                        duringScan();
                }));
            return types;
        },
        2000, DeviceAvailabilityProbe::Scanning::onRequestOnly
    };
    std::unique_ptr<AudioDeviceKeeper> keeper;
};

TEST_F(AudioDeviceKeeperTest, AChoiceIsSavedWhenItIsMadeAndAFallbackNeverReplacesIt)
{
    world.setPresent(k_jack, "system", true);
    world.setPresent(k_alsa, "hw:0", true);
    start();
    EXPECT_EQ(playing(), "JACK system");
    EXPECT_EQ(saved(), "nothing") << "a device the app picked by itself is no choice of the user's";

    // The user picks ALSA in the settings window.
    chooseBackEnd(k_alsa);
    keeper->check();
    EXPECT_EQ(playing(), "ALSA hw:0");
    EXPECT_EQ(saved(), "ALSA hw:0") << "saved at once, not at a clean quit";

    // The card goes and the framework falls back to the default device of another back-end.
    world.setPresent(k_alsa, "hw:0", false);
    manager.closeAudioDevice();
    manager.setCurrentAudioDeviceType(k_jack, false);
    keeper->check();
    EXPECT_EQ(playing(), "JACK system");
    EXPECT_EQ(saved(), "ALSA hw:0") << "a fallback is not saved";

    // JACK goes too; the settings window, with no device left to list, leaves an explicit
    // setup without a device behind.
    world.setPresent(k_jack, "system", false);
    auto nothing = manager.getAudioDeviceSetup();
    nothing.outputDeviceName = nothing.inputDeviceName = {};
    manager.setAudioDeviceSetup(nothing, true);
    ASSERT_NE(manager.createStateXml(), nullptr);
    keeper->check();
    EXPECT_EQ(playing(), "nothing");
    EXPECT_EQ(saved(), "ALSA hw:0") << "a back-end without a device is no choice";
    ASSERT_NE(keeper->getSavedChoice(), nullptr);
    EXPECT_EQ(keeper->getSavedChoice()->getStringAttribute("audioOutputDeviceName"), "hw:0");
}

TEST_F(AudioDeviceKeeperTest, AStoppedDeviceIsReportedAndOpenedAgainWhenItIsBack)
{
    world.setPresent(k_jack, "system", true);
    settings.setValue(AudioDeviceKeeper::k_settingsKey, choiceText(k_jack, "system"));
    start();
    ASSERT_EQ(playing(), "JACK system");
    EXPECT_EQ(keeper->getStatusLine(), "");
    const int startsBefore = callback.starts;

    world.setPresent(k_jack, "system", false);
    keeper->check();
    EXPECT_EQ(world.stoppedDevicesHeld(), 0) << "the stopped device is closed before the probe looks again";
    probeAndCheck();
    EXPECT_EQ(playing(), "nothing");
    EXPECT_EQ(keeper->getStatusLine(), "Audio output lost: JACK \"system\" stopped. Trying again every 2 s, "
                                       "or choose a device in Options > Audio/MIDI Settings.");
    EXPECT_TRUE(probe.isActive());

    // Not back yet: the next answer changes nothing.
    probeAndCheck();
    EXPECT_EQ(playing(), "nothing");

    world.setPresent(k_jack, "system", true);
    keeper->check();
    EXPECT_EQ(playing(), "nothing") << "the keeper acts on the probe's answers, not on its own scans";
    probeAndCheck();
    EXPECT_EQ(playing(), "JACK system");
    EXPECT_EQ(callback.starts, startsBefore + 1) << "the instrument is started on the new device";
    EXPECT_EQ(keeper->getStatusLine(), "");
    EXPECT_FALSE(probe.isActive()) << "nothing to look for while the device plays";
    EXPECT_EQ(saved(), "JACK system");
    EXPECT_EQ(scansBesideAStoppedDevice, 0);
}

// The app's JACK device has no timer of its own: the keeper's prepares the instrument again for
// a server's new period.
TEST_F(AudioDeviceKeeperTest, AServersNewPeriodPreparesTheInstrumentAgain)
{
    world.setPresent(k_jack, "system", true);
    start({}, 0, true);
    ASSERT_EQ(playing(), "JACK system");
    const int startsBefore = callback.starts;

    world.period = 1024;
    // Ten seconds, which only a keeper that never looks takes.
    for (int tries = 0; tries < 400 && callback.starts == startsBefore; ++tries)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(25);
    EXPECT_EQ(callback.starts, startsBefore + 1);
    EXPECT_EQ(playing(), "JACK system");
}

TEST_F(AudioDeviceKeeperTest, AStoppedDeviceIsKeptWhileAScanRunsAndClosedAfterIt)
{
    world.setPresent(k_jack, "system", true);
    settings.setValue(AudioDeviceKeeper::k_settingsKey, choiceText(k_jack, "system"));
    start();
    ASSERT_EQ(playing(), "JACK system");

    world.setPresent(k_jack, "system", false);
    // The probe scans each back-end in turn: every one waits until the check is done.
    juce::WaitableEvent scanning, finish { true };
    duringScan = [&] { scanning.signal(); finish.wait(); };
    std::thread scanner([&] { probe.scanNow(); });
    ASSERT_TRUE(scanning.wait(5000));
    keeper->check();
    EXPECT_EQ(world.stoppedDevicesHeld(), 1) << "the keeper neither waits for the scan nor closes beside it";
    finish.signal();
    scanner.join();
    duringScan = {};
    keeper->check();
    EXPECT_EQ(world.stoppedDevicesHeld(), 0);
    EXPECT_EQ(keeper->getStatusLine(), "Audio output lost: JACK \"system\" stopped. Trying again every 2 s, "
                                       "or choose a device in Options > Audio/MIDI Settings.");
}

// libjack cancels the thread of a client whose server went away when another client opens, and
// that thread may still be running the device's shutdown: a new client then ends the process.
TEST_F(AudioDeviceKeeperTest, NothingIsOpenedBeforeAStoppedDeviceHadTimeToShutDown)
{
    world.setPresent(k_jack, "system", true);
    settings.setValue(AudioDeviceKeeper::k_settingsKey, choiceText(k_jack, "system"));
    start({}, 60000);
    ASSERT_EQ(playing(), "JACK system");

    world.stopWithoutClosing(k_jack, "system");
    const int opensBefore = world.opens();
    keeper->check();
    probeAndCheck();
    EXPECT_EQ(world.opens(), opensBefore);
    EXPECT_FALSE(probe.isActive()) << "the probe's scans open clients too";
}

TEST_F(AudioDeviceKeeperTest, OnlyAnAnswerTakenAfterAStopOpensTheDeviceAgain)
{
    world.setPresent(k_jack, "system", true);
    settings.setValue(AudioDeviceKeeper::k_settingsKey, choiceText(k_jack, "system"));
    start();
    // An answer taken while the device played lists it.
    probeAndCheck();
    ASSERT_EQ(playing(), "JACK system");

    // The server stops and is already back when the keeper looks.
    world.setPresent(k_jack, "system", false);
    world.setPresent(k_jack, "system", true);
    const int opensBefore = world.opens();
    keeper->check();
    EXPECT_EQ(world.opens(), opensBefore) << "an answer from before the stop is no sign that the server is back";
    EXPECT_EQ(playing(), "nothing");

    probeAndCheck();
    EXPECT_EQ(playing(), "JACK system");
}

TEST_F(AudioDeviceKeeperTest, TheChosenDeviceIsTakenBackFromAFallback)
{
    world.setPresent(k_alsa, "hw:0", true);
    settings.setValue(AudioDeviceKeeper::k_settingsKey, choiceText(k_jack, "system"));
    start();
    ASSERT_EQ(playing(), "ALSA hw:0") << "the framework falls back to what there is";
    EXPECT_EQ(keeper->getStatusLine(), "JACK \"system\" is not available: playing through ALSA \"hw:0\" until it "
                                       "is back, or choose a device in Options > Audio/MIDI Settings.");
    EXPECT_EQ(saved(), "JACK system");

    world.setPresent(k_jack, "system", true);
    probeAndCheck();
    EXPECT_EQ(playing(), "JACK system");
    EXPECT_EQ(keeper->getStatusLine(), "");
    EXPECT_EQ(saved(), "JACK system");
}

TEST_F(AudioDeviceKeeperTest, AStartWithoutDevicesSaysSoAndTakesTheFirstThatAppears)
{
    start();
    EXPECT_EQ(playing(), "nothing");
    EXPECT_EQ(keeper->getStatusLine(), "No audio output: no device was found. Trying again every 2 s, "
                                       "or choose a device in Options > Audio/MIDI Settings.");

    world.setPresent(k_alsa, "hw:0", true);
    probeAndCheck();
    EXPECT_EQ(playing(), "ALSA hw:0");
    EXPECT_EQ(keeper->getStatusLine(), "");
    EXPECT_EQ(saved(), "nothing");
}

TEST_F(AudioDeviceKeeperTest, ADeviceThatRefusesToOpenIsTriedOncePerAnswer)
{
    world.setPresent(k_jack, "system", true);
    settings.setValue(AudioDeviceKeeper::k_settingsKey, choiceText(k_jack, "system"));
    start();
    world.setPresent(k_jack, "system", false);
    probeAndCheck();

    world.setRefusing(true);
    world.setPresent(k_jack, "system", true);
    const int opensBefore = world.opens();
    probe.scanNow();
    for (int check = 0; check < 5; ++check)
        keeper->check();
    EXPECT_EQ(world.opens() - opensBefore, 1);
    EXPECT_EQ(playing(), "nothing");

    probe.scanNow();
    keeper->check();
    EXPECT_EQ(world.opens() - opensBefore, 2) << "and again at the next answer";
}

// A device that is there but will not open is named with its reason, on the status line and
// once on the error stream however often it is tried; the line goes once it plays.
TEST_F(AudioDeviceKeeperTest, ADeviceThatCannotBeOpenedSaysWhy)
{
    world.setPresent(k_jack, "system", true);
    world.setRefusing(true);
    testing::internal::CaptureStderr();
    start();
    for (int answer = 0; answer < 3; ++answer)
        probeAndCheck();
    const auto errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(playing(), "nothing");
    EXPECT_EQ(keeper->getStatusLine(), "No audio output: JACK \"system\" cannot be opened (gone). Trying again every 2 s, "
                                       "or choose a device in Options > Audio/MIDI Settings.");
    const std::string said = "The audio device JACK \"system\" cannot be opened (gone)\n";
    const auto first = errors.find(said);
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(said, first + 1), std::string::npos) << "said once: " << errors;

    world.setRefusing(false);
    probeAndCheck();
    EXPECT_EQ(playing(), "JACK system");
    EXPECT_EQ(keeper->getStatusLine(), "");
}

TEST(AudioDeviceKeeperStart, JackIsPreferredOnlyWhenItRunsAndNothingWasChosen)
{
    struct Case
    {
        const char* label;
        bool jackRuns;
        juce::String savedSetup;
        juce::String expected;
    };
    const Case cases[] = {
        { "a new user with a JACK server", true, {}, "system" },
        { "a new user without one", false, {}, "" },
        { "a user who chose ALSA", true, choiceText(k_alsa, "hw:0"), "" },
        { "a stored setup without a device is no choice", true, "<DEVICESETUP deviceType=\"ALSA\"/>", "system" },
    };
    for (const auto& testCase : cases)
    {
        DeviceWorld world;
        world.setPresent(k_jack, "system", testCase.jackRuns);
        world.setPresent(k_alsa, "hw:0", true);
        DeviceAvailabilityProbe probe(
            [&world] {
                DeviceAvailabilityProbe::DeviceTypeList types;
                for (const auto& typeName : { k_jack, k_alsa })
                    types.push_back(std::make_unique<WorldDeviceType>(world, typeName));
                return types;
            },
            2000, DeviceAvailabilityProbe::Scanning::onRequestOnly);
        juce::PropertySet settings;
        if (testCase.savedSetup.isNotEmpty())
            settings.setValue(AudioDeviceKeeper::k_settingsKey, testCase.savedSetup);
        EXPECT_EQ(AudioDeviceKeeper::preferredDeviceAtStart(settings, probe), testCase.expected) << testCase.label;
    }
}

} // namespace
} // namespace Verod::App

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The device manager and the keeper post their messages to a message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
