#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Verod::App
{

// Finds which audio outputs exist, away from the message and audio threads: looking for a
// JACK server connects to its socket, and looking for ALSA cards opens them, either of which
// can take a while. A background thread scans its own device types (never the ones an
// AudioDeviceManager uses) every interval while it is active, and keeps the latest answer.
//
// Threads: scan() runs on whichever thread calls it (the background thread, or the caller of
// scanNow()); everything else may be called from any thread. Nothing here touches audio.
class DeviceAvailabilityProbe : private juce::Thread
{
public:
    using DeviceTypeList = std::vector<std::unique_ptr<juce::AudioIODeviceType>>;
    using DeviceTypeFactory = std::function<DeviceTypeList()>;

    // The stand-alone app's back-ends in the order a new user gets them: JACK, then ALSA.
    static DeviceTypeList createSystemDeviceTypes();

    // onRequestOnly scans only in scanNow(), on the caller's thread, for tests that decide when
    // the world changes and when it is looked at.
    enum class Scanning { inBackground, onRequestOnly };

    DeviceAvailabilityProbe(DeviceTypeFactory createDeviceTypes, int intervalMilliseconds,
                            Scanning scanning = Scanning::inBackground);
    ~DeviceAvailabilityProbe() override;

    // Starts or pauses the periodic scans; the first comes one interval after the probe becomes active.
    void setActive(bool shouldScan);
    bool isActive() const noexcept { return m_active.load(); }
    int getIntervalMilliseconds() const noexcept { return m_intervalMilliseconds; }

    // Scans every type now, on the calling thread.
    void scanNow();

    // The output devices each type had at the latest scan (type name -> device names), in the
    // types' order of preference.
    struct Snapshot
    {
        std::vector<std::pair<juce::String, juce::StringArray>> outputsByType;
        // Counts the scans, so a caller acts once on each new answer.
        std::uint64_t generation = 0;

        juce::StringArray outputsOf(const juce::String& typeName) const;
    };
    Snapshot latest() const;

    // Holds the scans off while it lives, when no scan is running at its construction (see
    // isHolding). libjack's clients in one process share its state: a scan that opens a client
    // after a server restarted unmaps what a client of the app still reads, so the device
    // manager's devices are changed only while no scan runs.
    class ScanPause
    {
    public:
        explicit ScanPause(DeviceAvailabilityProbe& probe) : m_lock(probe.m_scanLock) {}
        bool isHolding() const noexcept { return m_lock.isLocked(); }

    private:
        juce::ScopedTryLock m_lock;
    };

private:
    void run() override;
    void scanLocked();

    DeviceTypeFactory m_createDeviceTypes;
    const int m_intervalMilliseconds;
    // Owned by whichever thread scans; the scan lock keeps scanNow() and the thread apart.
    DeviceTypeList m_deviceTypes;
    juce::CriticalSection m_scanLock;
    // Guards m_latest only, for the moment of a copy.
    mutable juce::CriticalSection m_resultLock;
    Snapshot m_latest;
    std::atomic<bool> m_active { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeviceAvailabilityProbe)
};

} // namespace Verod::App
