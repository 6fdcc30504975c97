#include "App/AudioDeviceKeeper.h"

#include "App/FinishedBlockDevice.h"

#include <exception>
#include <iostream>
#include <new>
#include <optional>

namespace Verod::App
{

namespace
{

// How often the message thread looks at the device: a stop is reported within this time.
constexpr int k_checkIntervalMilliseconds = 500;

const char* const k_whereToChoose = "or choose a device in Options > Audio/MIDI Settings.";

juce::String outputNameOf(const juce::XmlElement& setup)
{
    const auto both = setup.getStringAttribute("audioDeviceName");
    return both.isNotEmpty() ? both : setup.getStringAttribute("audioOutputDeviceName");
}

// A stored setup counts as a choice only when it names an output device.
std::unique_ptr<juce::XmlElement> asChoice(std::unique_ptr<juce::XmlElement> setup)
{
    if (setup == nullptr || ! setup->hasTagName("DEVICESETUP") || outputNameOf(*setup).isEmpty())
        return {};
    return setup;
}

juce::String describe(const juce::String& typeName, const juce::String& deviceName)
{
    return typeName + " \"" + deviceName + "\"";
}

} // namespace

AudioDeviceKeeper::AudioDeviceKeeper(juce::AudioDeviceManager& deviceManager, juce::PropertySet& settings,
                                     DeviceAvailabilityProbe& probe, int numInputChannels, int numOutputChannels,
                                     int closeStoppedAfterMilliseconds)
    : m_deviceManager(deviceManager),
      m_settings(settings),
      m_probe(probe),
      m_numInputChannels(numInputChannels),
      m_numOutputChannels(numOutputChannels),
      m_choice(asChoice(settings.getXmlValue(k_settingsKey))),
      m_lastSeenExplicit(explicitSetupText()),
      m_closeStoppedAfterMilliseconds(closeStoppedAfterMilliseconds)
{
    m_deviceManager.addChangeListener(this);
    startTimer(k_checkIntervalMilliseconds);
    check();
}

AudioDeviceKeeper::~AudioDeviceKeeper()
{
    stopTimer();
    m_deviceManager.removeChangeListener(this);
    m_probe.setActive(false);
}

juce::String AudioDeviceKeeper::preferredDeviceAtStart(const juce::PropertySet& settings,
                                                       DeviceAvailabilityProbe& probe)
{
    if (asChoice(settings.getXmlValue(k_settingsKey)) != nullptr)
        return {};
    probe.scanNow();
    const auto jackOutputs = probe.latest().outputsOf("JACK");
    return jackOutputs.isEmpty() ? juce::String() : jackOutputs[0];
}

const juce::XmlElement* AudioDeviceKeeper::getSavedChoice() const
{
    return m_choice.get();
}

void AudioDeviceKeeper::changeListenerCallback(juce::ChangeBroadcaster*)
{
    check();
}

void AudioDeviceKeeper::timerCallback()
{
    // A JACK server's new period is met on this timer rather than on one of the device's own.
    FinishedBlockDeviceType::prepareForNewPeriod(m_deviceManager.getCurrentAudioDevice());
    check();
}

void AudioDeviceKeeper::check()
{
    // The keeper's own reopening changes the manager, which calls back here.
    if (m_reopening)
        return;

    saveNewChoice();

    if (isPlaying())
    {
        const auto* device = m_deviceManager.getCurrentAudioDevice();
        m_lastPlayed = { device->getTypeName(), device->getName() };
        m_hasPlayed = true;
        if (playsWanted())
        {
            // An answer taken while this device played says nothing about what exists once it
            // has stopped: only a scan made after a stop may bring it back.
            m_lastTriedGeneration = m_probe.latest().generation;
            m_probe.setActive(false);
            m_openFailure.clear();
            setStatusLine({});
            return;
        }
    }

    // Until the stopped device is gone the probe stays as it was; the next check tries again.
    if (! closeStoppedDevice())
        return;

    m_probe.setActive(true);
    const auto target = wanted();
    const auto snapshot = m_probe.latest();
    // One attempt per answer of the probe, so a device that refuses to open is not hammered.
    const DeviceAvailabilityProbe::ScanPause pause(m_probe);
    if (snapshot.generation != m_lastTriedGeneration && pause.isHolding())
    {
        m_lastTriedGeneration = snapshot.generation;
        std::optional<Wanted> found;
        if (target.typeName.isEmpty())
        {
            for (const auto& [typeName, outputs] : snapshot.outputsByType)
                if (! outputs.isEmpty())
                {
                    found = Wanted { typeName, outputs[0] };
                    break;
                }
        }
        else if (snapshot.outputsOf(target.typeName).contains(target.outputName))
        {
            found = target;
        }
        if (found)
            reopen(*found);
        if (isPlaying() && playsWanted())
        {
            m_probe.setActive(false);
            m_openFailure.clear();
            setStatusLine({});
            return;
        }
    }

    const auto seconds = juce::String(juce::roundToInt(m_probe.getIntervalMilliseconds() / 1000.0));
    const auto retrying = "Trying again every " + seconds + " s, ";
    if (isPlaying())
    {
        const auto* device = m_deviceManager.getCurrentAudioDevice();
        setStatusLine(describe(target.typeName, target.outputName) + " is not available: playing through "
                      + describe(device->getTypeName(), device->getName()) + " until it is back, "
                      + k_whereToChoose);
    }
    else if (m_openFailure.isNotEmpty())
    {
        setStatusLine("No audio output: " + m_openFailure + ". " + retrying + k_whereToChoose);
    }
    else if (m_hasPlayed)
    {
        setStatusLine("Audio output lost: " + describe(m_lastPlayed.typeName, m_lastPlayed.outputName)
                      + " stopped. " + retrying + k_whereToChoose);
    }
    else if (target.typeName.isNotEmpty())
    {
        setStatusLine("No audio output: " + describe(target.typeName, target.outputName) + " is not available. "
                      + retrying + k_whereToChoose);
    }
    else
    {
        setStatusLine("No audio output: no device was found. " + retrying + k_whereToChoose);
    }
}

void AudioDeviceKeeper::saveNewChoice()
{
    const auto text = explicitSetupText();
    if (text == m_lastSeenExplicit)
        return;
    m_lastSeenExplicit = text;

    auto choice = asChoice(m_deviceManager.createStateXml());
    if (choice == nullptr)
        return;
    m_choice = std::move(choice);
    m_settings.setValue(k_settingsKey, m_choice.get());
    // Saved now rather than at a clean quit, which a crash or a killed session never reaches.
    if (auto* file = dynamic_cast<juce::PropertiesFile*>(&m_settings))
        file->saveIfNeeded();
}

bool AudioDeviceKeeper::isPlaying() const
{
    auto* device = m_deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

bool AudioDeviceKeeper::playsWanted() const
{
    if (m_choice == nullptr)
        return true;
    const auto* device = m_deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->getTypeName() == m_choice->getStringAttribute("deviceType")
           && device->getName() == outputNameOf(*m_choice);
}

AudioDeviceKeeper::Wanted AudioDeviceKeeper::wanted() const
{
    if (m_choice != nullptr)
        return { m_choice->getStringAttribute("deviceType"), outputNameOf(*m_choice) };
    if (m_hasPlayed)
        return m_lastPlayed;
    return {};
}

bool AudioDeviceKeeper::closeStoppedDevice()
{
    auto* device = m_deviceManager.getCurrentAudioDevice();
    if (device == nullptr || isPlaying())
    {
        m_stoppedSeenAt.reset();
        return true;
    }
    // Nothing is opened or scanned for a while after the device stopped, open or closed: the
    // framework's JACK device stops and closes itself on libjack's thread, and a new client of
    // libjack cancels that thread if it is still there, which ends the process.
    const auto now = juce::Time::getMillisecondCounter();
    if (! m_stoppedSeenAt.has_value())
        m_stoppedSeenAt = now;
    if (static_cast<int>(now - *m_stoppedSeenAt) < m_closeStoppedAfterMilliseconds)
        return false;
    // A device still open but not playing is left to the reopening, which replaces it.
    if (device->isOpen())
        return true;
    const DeviceAvailabilityProbe::ScanPause pause(m_probe);
    if (! pause.isHolding())
        return false;
    // Deleting the device also drops whatever it still had queued for the message thread.
    const juce::ScopedValueSetter<bool> closing(m_reopening, true);
    m_deviceManager.closeAudioDevice();
    m_stoppedSeenAt.reset();
    m_lastSeenExplicit = explicitSetupText();
    return true;
}

void AudioDeviceKeeper::reopen(const Wanted& target)
{
    const juce::ScopedValueSetter<bool> reopening(m_reopening, true);

    // The manager knows only the devices of its last scan.
    for (auto* type : m_deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == target.typeName)
            type->scanForDevices();

    // A stopped device cannot start again (a JACK client dies with its server): always a new one.
    m_deviceManager.closeAudioDevice();

    const bool isTheChoice = m_choice != nullptr && m_choice->getStringAttribute("deviceType") == target.typeName
                             && outputNameOf(*m_choice) == target.outputName;
    juce::String error;
    // Opening a device starts its threads and buffers: short of memory the framework may throw.
    try
    {
        if (isTheChoice)
        {
            error = m_deviceManager.initialise(m_numInputChannels, m_numOutputChannels, m_choice.get(), false);
        }
        else
        {
            if (m_deviceManager.getCurrentAudioDeviceType() != target.typeName)
                m_deviceManager.setCurrentAudioDeviceType(target.typeName, false);
            auto setup = m_deviceManager.getAudioDeviceSetup();
            setup.outputDeviceName = target.outputName;
            setup.useDefaultOutputChannels = true;
            error = m_deviceManager.setAudioDeviceSetup(setup, false);
        }
    }
    catch (const std::bad_alloc&)
    {
        error = "out of memory";
    }
    catch (const std::exception& exception)
    {
        error = exception.what();
    }
    noteOpenResult(target, error);
    m_lastSeenExplicit = explicitSetupText();
}

void AudioDeviceKeeper::noteOpenResult(const Wanted& target, const juce::String& error)
{
    if (error.isEmpty())
    {
        m_openFailure.clear();
        return;
    }
    const auto failure = describe(target.typeName, target.outputName) + " cannot be opened (" + error.trim() + ")";
    // Said once, not at every answer of the probe that finds the device still refusing.
    if (failure != m_openFailure)
        std::cerr << "The audio device " << failure << std::endl;
    m_openFailure = failure;
}

void AudioDeviceKeeper::setStatusLine(const juce::String& line)
{
    if (line == m_statusLine)
        return;
    m_statusLine = line;
    if (onStatusLineChanged)
        onStatusLineChanged();
}

juce::String AudioDeviceKeeper::explicitSetupText() const
{
    const auto setup = m_deviceManager.createStateXml();
    return setup == nullptr ? juce::String() : setup->toString(juce::XmlElement::TextFormat().singleLine());
}

} // namespace Verod::App
