#pragma once

#include "UI/Widgets/FrameTicker.h"
#include "Core/Phrase/PhrasePlayer.h"
#include "Parameters/ParameterManager.h"
#include "UI/Widgets/VerodSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Components
{
// The fixed right-hand panel of the effects row: the global cut filters, tone, dry and wet, and
// the four macro knobs. The filter's low handle is locked while the sounding phrase drives the
// low cut, its high handle while it drives the high cut.
//
// Threads: built, laid out and destroyed on the message thread. Phrase callbacks (audio thread)
// and parameter changes made elsewhere only raise a flag; a message-thread tick turns it into
// one evaluation. A change made on the message thread is evaluated at once.
class GlobalEditPanel : public juce::Component,
                        private Verod::Core::Phrase::PhrasePlayer::Listener,
                        private ParameterManager::Listener
{
public:
    static constexpr int EVALUATIONS_PER_SECOND = 30;

    GlobalEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String name);
    ~GlobalEditPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Runs any evaluation that a callback asked for; tests call it instead of waiting.
    void flushPending();
    void evaluateLock();

    VerodTwoValueSlider2& getFilter() { return m_filter; }
    juce::Slider& getMacro(int index) { return *m_macros[index]; }

private:
    void phraseStarted(int phraseIndex) override;
    void phraseEnded(int phraseIndex) override;
    void parameterChanged(const juce::String& id, float value) override;

    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title;
    VerodTwoValueSlider2 m_filter;
    juce::OwnedArray<VerodRotarySlider2> m_knobs;
    juce::OwnedArray<VerodIconSlider> m_macros;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> m_macroAttachments;
    std::atomic<bool> m_pending { false };
    Verod::UI::Widgets::FrameTicker m_ticker { EVALUATIONS_PER_SECOND, [this] { flushPending(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlobalEditPanel)
};
} // namespace Verod::UI::Components
