#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace Verod::App
{

// A device type whose devices hand the app's callback output buffers of their own and copy the
// finished block to the device's buffers at the end of the callback. The framework's player
// clears the output it is given before the processor makes the block in it; given a JACK port,
// that port would read as silence for the whole callback, and after a late cycle a JACK server
// lets the next reader (another client, the playback driver) take the port while the app already
// makes its next block: a period of silence with a click at its end. The port now holds the last
// finished block until the next is done.
//
// The buffers hold a block of the longest period a JACK server runs at, so a server that changes
// its period while the app plays still gets finished blocks only. Such a change (or one of its
// rate) is met as a new device: the message thread prepares the callback again when the device
// keeper's timer asks (prepareForNewPeriod). The audio thread never waits for that preparation:
// the cycles that pass meanwhile play the last frames backwards, fading out, then silence, and
// the first block of the new preparation fades in while what was played before fades out, so
// the change is heard as one fade of a few milliseconds, whether or not a cycle fell inside it.
// A device that restarts the callback by itself (a JACK device does whenever its ports are
// connected or disconnected, silencing them meanwhile) is met the same way: the first block after
// the restart fades in while what each port held fades out.
// The callback is never handed a longer block than its first, so that the framework's device
// manager, which grows its scratch buffer to the longest block in the callback, allocates
// nothing when the period grows.
//
// Everything else (names, channels, rates, errors, xruns, the list of devices and its changes)
// is the wrapped type's and device's.
class FinishedBlockDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    explicit FinishedBlockDeviceType(std::unique_ptr<juce::AudioIODeviceType> wrapped);
    ~FinishedBlockDeviceType() override;

    void scanForDevices() override { m_wrapped->scanForDevices(); }
    juce::StringArray getDeviceNames(bool wantInputNames) const override { return m_wrapped->getDeviceNames(wantInputNames); }
    int getDefaultDeviceIndex(bool forInput) const override { return m_wrapped->getDefaultDeviceIndex(forInput); }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return m_wrapped->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    // Wraps one device; the type above does this for every device it creates.
    static std::unique_ptr<juce::AudioIODevice> wrap(std::unique_ptr<juce::AudioIODevice> device);

    // Prepares the callback of `device` again if it is one of these devices and its period or
    // rate changed since its callback was prepared; does nothing otherwise. Message thread.
    static void prepareForNewPeriod(juce::AudioIODevice* device);

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> m_wrapped;
};

} // namespace Verod::App
