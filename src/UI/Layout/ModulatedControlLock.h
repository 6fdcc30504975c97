#pragma once

#include "UI/Widgets/FrameTicker.h"
#include "Core/Phrase/PhrasePlayer.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/PhraseParamSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// Disables each registered control while the sounding phrase drives its parameter (the phrase's
// switch above 0.5) and enables it again when the phrase ends or the switch goes off.
//
// Audio-thread phrase callbacks and parameter changes from other threads only raise an atomic
// flag; a tick of the display clock on the message thread turns the flag into one evaluation, so
// nothing is posted from the audio thread. A change made on the message thread is evaluated at once.
class ModulatedControlLock : private ParameterManager::Listener,
                             private Verod::Core::Phrase::PhrasePlayer::Listener
{
public:
    struct ModulatedControlInfo
    {
        juce::Component* control;
        PhraseParamSet::Parameter parameter;
    };

    static constexpr int EVALUATIONS_PER_SECOND = 30;

    explicit ModulatedControlLock(Verod::Plugin::PluginAudioProcessor& processor);
    ~ModulatedControlLock() override;

    void registerModulatedControl(juce::Component* control, PhraseParamSet::Parameter parameter);
    // Runs any evaluation that a callback asked for; tests call it instead of waiting.
    void flushPending();
    void evaluate();

private:
    void phraseStarted(int phraseIndex) override;
    void phraseEnded(int phraseIndex) override;
    void parameterChanged(const juce::String& id, float value) override;

    Verod::Plugin::PluginAudioProcessor& m_processor;
    std::vector<ModulatedControlInfo> m_controls;
    std::atomic<bool> m_pending { false };
    Verod::UI::Widgets::FrameTicker m_ticker;
};
} // namespace Verod::UI::Layout
