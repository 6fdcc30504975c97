// The stand-alone app: the framework's window and plug-in holder, started on JACK when a JACK
// server runs and the user has chosen nothing else, with a keeper that saves the choice of
// audio device when it is made, says when the output is missing or lost, and brings it back.
#include "App/AppWindow.h"
#include "App/AudioDeviceKeeper.h"
#include "App/DeviceAvailabilityProbe.h"
#include "App/FinishedBlockDevice.h"
#include "Core/Util/ResidentMemory.h"
#include "UI/Widgets/DisplayClock.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdlib>

namespace Verod::App
{

namespace
{

// Before main, so before the framework, the processor or the editor start a thread: one malloc
// heap, which the editor's and the sampler's trims give back whole.
[[maybe_unused]] const bool s_oneMallocHeap = (Verod::Core::Util::keepOneMallocHeap(), true);

// How often a missing or lost device is looked for.
constexpr int k_probeIntervalMilliseconds = 2000;

// Puts the JACK type whose devices write only finished blocks to their ports (see
// FinishedBlockDevice.h) in place of the framework's, and opens the device that played again
// through it. The setup is not marked as the user's: the keeper, created after this, sees no choice
// being made.
void useFinishedBlockJack(juce::AudioDeviceManager& manager)
{
    juce::AudioIODeviceType* framework = nullptr;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK" && dynamic_cast<FinishedBlockDeviceType*>(type) == nullptr)
            framework = type;
    if (framework == nullptr)
        return;
    std::unique_ptr<juce::AudioIODeviceType> jack(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return;
    auto replacement = std::make_unique<FinishedBlockDeviceType>(std::move(jack));
    replacement->scanForDevices();
    const bool onJack = manager.getCurrentAudioDevice() != nullptr && manager.getCurrentAudioDeviceType() == "JACK";
    const auto setup = manager.getAudioDeviceSetup();
    if (onJack)
        manager.closeAudioDevice();
    manager.removeAudioDeviceType(framework);
    manager.addAudioDeviceType(std::move(replacement));
    if (onJack)
        manager.setAudioDeviceSetup(setup, false);
}

} // namespace

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The framework's own settings file, so a user's saved window and device stay where they were.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        m_properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // Mesa's software renderer draws with a thread per core unless told otherwise; with the
        // visualiser running it would then spread over every core the audio and its render
        // workers need, for frames one thread draws in about 11 ms. It draws on the OpenGL
        // thread itself, unless the user set a count: a thread of its own would be handed every
        // frame and woken for it, on cores the audio server shares. Other drivers ignore the
        // variable.
        setenv("LP_NUM_THREADS", "0", 0);
        // The windows' repaints ride on the editor's clock, which idles when nothing changes,
        // instead of a timer per window at the screen's rate.
        Verod::UI::Widgets::DisplayClock::takeOverWindowRefresh();
        m_displayClock = std::make_unique<juce::SharedResourcePointer<Verod::UI::Widgets::DisplayClock>>();
        auto& settings = *m_properties.getUserSettings();
        m_probe = std::make_unique<DeviceAvailabilityProbe>(&DeviceAvailabilityProbe::createSystemDeviceTypes,
                                                            k_probeIntervalMilliseconds);
        const auto preferredDevice = AudioDeviceKeeper::preferredDeviceAtStart(settings, *m_probe);

        m_window = std::make_unique<AppWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            &settings, false, preferredDevice);

        auto& holder = *m_window->pluginHolder;
        useFinishedBlockJack(holder.deviceManager);
        m_keeper = std::make_unique<AudioDeviceKeeper>(holder.deviceManager, settings, *m_probe,
                                                       holder.getNumInputChannels(),
                                                       holder.getNumOutputChannels());
        m_keeper->onStatusLineChanged = [this] { m_window->setStatusLine(m_keeper->getStatusLine()); };
        m_window->setStatusLine(m_keeper->getStatusLine());
        m_window->setVisible(true);
    }

    void shutdown() override
    {
        std::unique_ptr<juce::XmlElement> choice;
        if (m_keeper != nullptr)
        {
            m_keeper->check();
            if (const auto* saved = m_keeper->getSavedChoice())
                choice = std::make_unique<juce::XmlElement>(*saved);
        }
        m_keeper = nullptr;
        // The framework stores the device manager's last setup as the window goes, which may be a
        // fallback or a back-end without devices: the user's choice is written back over it.
        m_window = nullptr;
        m_displayClock = nullptr;
        m_probe = nullptr;
        auto& settings = *m_properties.getUserSettings();
        if (choice != nullptr)
            settings.setValue(AudioDeviceKeeper::k_settingsKey, choice.get());
        else
            settings.removeValue(AudioDeviceKeeper::k_settingsKey);
        m_properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (m_window != nullptr)
            m_window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties m_properties;
    std::unique_ptr<DeviceAvailabilityProbe> m_probe;
    // Flushes the windows' repaints from before the first window to after the last.
    std::unique_ptr<juce::SharedResourcePointer<Verod::UI::Widgets::DisplayClock>> m_displayClock;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<AudioDeviceKeeper> m_keeper;
};

} // namespace Verod::App

// The framework's stand-alone entry point creates the application through this function.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new Verod::App::StandaloneApp();
}
