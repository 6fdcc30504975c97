#pragma once

#include "App/DeviceAvailabilityProbe.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>

namespace Verod::App
{

// Keeps the stand-alone app's audio output going and the user's choice of it safe.
//
// - A choice of back-end and device (made in the audio settings) is saved the moment it is
//   made, under "audioSetup" in the app's settings. A setup that names no output device is
//   never saved: it is what a back-end without devices leaves behind, not a choice.
// - When nothing plays (no usable device at start, or the device stopped, as when the JACK
//   server goes away), or something other than the chosen device plays, the status line
//   says so in one sentence, and the device is tried again whenever the probe has seen it
//   appear (the probe looks every couple of seconds, on its own thread). Without a saved
//   choice the wanted device is the one that played last, or else any output, JACK first.
//   A device that is there but cannot be opened (a server that refuses the client, no memory
//   for it) is named with the reason, on the status line and once on standard error.
// - A device that stopped by itself is left alone for a moment (it may still be shutting down on
//   another thread), then closed before the probe may look again; it is opened again only on an
//   answer the probe took after it stopped. Devices are opened and closed only while no scan
//   runs: a JACK client whose server went away still has an update of its ports queued for the
//   message thread, which reads memory that a scan's new client unmaps (a crash inside the
//   framework's JACK device otherwise).
// - The app's JACK device is prepared again for a server's new period or rate on the keeper's
//   timer (FinishedBlockDevice.h), which runs anyway.
// - Nothing here runs on the audio thread; everything runs on the message thread.
class AudioDeviceKeeper : private juce::ChangeListener, private juce::Timer
{
public:
    static constexpr const char* k_settingsKey = "audioSetup";
    // After a device stopped by itself, nothing is opened, scanned or deleted for this long: the
    // framework's JACK device stops and closes itself from libjack's thread, which may still be
    // inside that call when the message thread first sees the device stopped.
    static constexpr int k_closeStoppedAfterMilliseconds = 500;

    AudioDeviceKeeper(juce::AudioDeviceManager& deviceManager, juce::PropertySet& settings,
                      DeviceAvailabilityProbe& probe, int numInputChannels, int numOutputChannels,
                      int closeStoppedAfterMilliseconds = k_closeStoppedAfterMilliseconds);
    ~AudioDeviceKeeper() override;

    // The device to prefer at start when the settings hold no choice: the first JACK output when
    // a JACK server runs, else empty (the framework's default). Scans the probe once.
    static juce::String preferredDeviceAtStart(const juce::PropertySet& settings, DeviceAvailabilityProbe& probe);

    // One sentence on what is wrong with the audio output and where to choose a device; empty
    // while the wanted device plays.
    juce::String getStatusLine() const { return m_statusLine; }
    std::function<void()> onStatusLineChanged;

    // The saved choice, null when there is none. The app writes it back over whatever the
    // framework stores at quit.
    const juce::XmlElement* getSavedChoice() const;

    // Saves a new choice, notices a stopped device and reopens the wanted one when the probe
    // has seen it. Runs from a timer and on every change of the device manager.
    void check();

private:
    struct Wanted
    {
        juce::String typeName, outputName;
    };

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void saveNewChoice();
    bool isPlaying() const;
    bool playsWanted() const;
    Wanted wanted() const;
    void reopen(const Wanted& target);
    void noteOpenResult(const Wanted& target, const juce::String& error);
    bool closeStoppedDevice();
    void setStatusLine(const juce::String& line);
    juce::String explicitSetupText() const;

    juce::AudioDeviceManager& m_deviceManager;
    juce::PropertySet& m_settings;
    DeviceAvailabilityProbe& m_probe;
    const int m_numInputChannels;
    const int m_numOutputChannels;

    std::unique_ptr<juce::XmlElement> m_choice;
    // The manager's explicit setup as last seen: a change that the keeper did not make itself is
    // the user's.
    juce::String m_lastSeenExplicit;
    // What played last, wanted again when there is no saved choice.
    Wanted m_lastPlayed;
    bool m_hasPlayed = false;
    std::uint64_t m_lastTriedGeneration = 0;
    bool m_reopening = false;
    const int m_closeStoppedAfterMilliseconds;
    // When the current device was first seen stopped by itself; empty while it plays.
    std::optional<juce::uint32> m_stoppedSeenAt;
    juce::String m_statusLine;
    // Why the last attempt to open a device failed; empty once a device plays.
    juce::String m_openFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioDeviceKeeper)
};

} // namespace Verod::App
