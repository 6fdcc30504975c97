#include "App/DeviceAvailabilityProbe.h"

#include <dlfcn.h>

#include <exception>
#include <iostream>
#include <new>

namespace Verod::App
{

namespace
{

void ignoreJackMessage(const char*) {}

// libjack prints every failed connection to stderr ("Cannot connect to server socket ..."),
// and a probe waiting for a server fails every interval: keep the terminal quiet. The library
// is loaded at run time, as the framework does, so the app still starts without it.
void quietenJackLibrary()
{
    void* library = dlopen("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        return;
    using MessageFunction = void (*)(const char*);
    using SetMessageFunction = void (*)(MessageFunction);
    for (const char* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<SetMessageFunction>(dlsym(library, setter)))
            set(ignoreJackMessage);
    // The library stays loaded: the framework's JACK back-end uses it for the app's lifetime.
}

} // namespace

DeviceAvailabilityProbe::DeviceTypeList DeviceAvailabilityProbe::createSystemDeviceTypes()
{
    quietenJackLibrary();
    DeviceTypeList types;
    for (auto* type : { juce::AudioIODeviceType::createAudioIODeviceType_JACK(),
                        juce::AudioIODeviceType::createAudioIODeviceType_ALSA() })
        if (type != nullptr)
            types.emplace_back(type);
    return types;
}

juce::StringArray DeviceAvailabilityProbe::Snapshot::outputsOf(const juce::String& typeName) const
{
    for (const auto& [name, outputs] : outputsByType)
        if (name == typeName)
            return outputs;
    return {};
}

DeviceAvailabilityProbe::DeviceAvailabilityProbe(DeviceTypeFactory createDeviceTypes,
                                                 int intervalMilliseconds, Scanning scanning)
    : juce::Thread("Audio device probe"),
      m_createDeviceTypes(std::move(createDeviceTypes)),
      m_intervalMilliseconds(intervalMilliseconds)
{
    if (scanning == Scanning::inBackground)
        startThread();
}

DeviceAvailabilityProbe::~DeviceAvailabilityProbe()
{
    // A scan in progress finishes first; a JACK client open gives up within its own timeout.
    stopThread(10000);
}

void DeviceAvailabilityProbe::setActive(bool shouldScan)
{
    if (m_active.exchange(shouldScan) != shouldScan && shouldScan)
        notify();
}

void DeviceAvailabilityProbe::scanNow()
{
    const juce::ScopedLock scanning(m_scanLock);
    scanLocked();
}

void DeviceAvailabilityProbe::scanLocked()
{
    if (m_deviceTypes.empty())
        m_deviceTypes = m_createDeviceTypes();

    Snapshot found;
    for (auto& type : m_deviceTypes)
    {
        type->scanForDevices();
        found.outputsByType.emplace_back(type->getTypeName(), type->getDeviceNames(false));
    }

    const juce::ScopedLock publishing(m_resultLock);
    found.generation = m_latest.generation + 1;
    m_latest = std::move(found);
}

DeviceAvailabilityProbe::Snapshot DeviceAvailabilityProbe::latest() const
{
    const juce::ScopedLock reading(m_resultLock);
    return m_latest;
}

void DeviceAvailabilityProbe::run()
{
    while (! threadShouldExit())
    {
        if (! m_active.load())
        {
            wait(-1);
            continue;
        }
        // The first look comes an interval after the device went: a JACK server that was just
        // stopped is still shutting down, and libjack's clients in one process share its state.
        wait(m_intervalMilliseconds);
        // Asked again under the lock: a pause may have ended with the probe made inactive, as
        // when the device it looked for was opened meanwhile.
        const juce::ScopedLock scanning(m_scanLock);
        if (m_active.load() && ! threadShouldExit())
        {
            // A scan that fails (no memory for the device list) is named, and the next one tries
            // again: the probe's thread goes on, and the result it had stays.
            try
            {
                scanLocked();
            }
            catch (const std::exception& error)
            {
                std::cerr << "The audio devices cannot be listed: "
                          << (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "out of memory" : error.what())
                          << std::endl;
            }
        }
    }
}

} // namespace Verod::App
