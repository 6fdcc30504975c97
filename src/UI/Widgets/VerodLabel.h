#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace Verod::UI::Components
{
// A label bound to one parameter: shows its name at rest and the parameter's value text while
// hovered (or asked to); a double-click lets the user type a new value. The text changes only
// on the message thread; parameterChanged may run on any thread and only posts a refresh.
class ParamAttachedLabel : public juce::Label, public juce::AudioProcessorValueTreeState::Listener
{
public:
    // The text editor draws no outline.
    class LabelLnf : public juce::LookAndFeel_V4
    {
    public:
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

    // An empty name shows the parameter's own name at rest.
    ParamAttachedLabel (ParameterManager& manager, const juce::String& parameterID, juce::Justification textJustification,
                        juce::String name);
    ~ParamAttachedLabel() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    juce::TextEditor* createEditorComponent() override;
    void editorAboutToBeHidden (juce::TextEditor*) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Both do nothing while the label is being edited.
    void triggerShowValue();
    void triggerHideValue();

private:
    juce::String currentValueText() const;

    ParameterManager& m_manager;
    juce::String m_parameterId;
    juce::String m_name;
    std::atomic<bool> m_valueShown { false };
    LabelLnf m_lookAndFeel;
    // Posted refreshes hold this; the destructor clears it so a late refresh does nothing.
    std::shared_ptr<ParamAttachedLabel*> m_self;
};
} // namespace Verod::UI::Components
