/*
 * Keeps a label's text switching between a fixed name and the live value text of one parameter,
 * and turns typed text into a parameter change. Hovering or a trigger call sets m_valueShown and
 * swaps the text; parameterChanged reads that flag and, if it is set, posts a refresh that reads
 * the value again on the message thread. Closing the editor parses the typed text and writes it
 * through the manager.
 */
#include "UI/Widgets/VerodLabel.h"

#include "UI/Style/VerodLookAndFeel.h"

#include <cmath>

namespace Verod::UI::Components
{
namespace Palette = Verod::UI::Stylesheet;

void ParamAttachedLabel::LabelLnf::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
}

// With an empty name the parameter is looked up and dereferenced at once, so parameterID must
// already exist in the manager.
ParamAttachedLabel::ParamAttachedLabel (ParameterManager& manager, const juce::String& parameterID,
                                        juce::Justification textJustification, juce::String name)
    : juce::Label ({}, {}),
      m_manager (manager),
      m_parameterId (parameterID),
      m_name (name.isNotEmpty() ? name : m_manager.getParam (parameterID)->getName (10000)),
      m_self (std::make_shared<ParamAttachedLabel*> (this))
{
    m_manager.getAPVTS().addParameterListener (m_parameterId, this);
    setFont (Palette::getNexaRegular().withPointHeight (14.0f));
    setColour (juce::Label::textColourId, Palette::LABEL_TEXT);
    setColour (juce::Label::textWhenEditingColourId, Palette::LABEL_TEXT);
    // Only a double-click opens the editor, and losing focus commits the typed text instead of
    // discarding it.
    setEditable (false, true, false);
    setText (m_name, juce::sendNotificationSync);
    setJustificationType (textJustification);
    setLookAndFeel (&m_lookAndFeel);
}

ParamAttachedLabel::~ParamAttachedLabel()
{
    // Unregistering comes first, so that no later change posts a new refresh while the label is
    // being taken down.
    m_manager.getAPVTS().removeParameterListener (m_parameterId, this);
    *m_self = nullptr;
    // m_lookAndFeel is destroyed before the juce::Label base, which must not keep a pointer to it.
    setLookAndFeel (nullptr);
}

juce::String ParamAttachedLabel::currentValueText() const
{
    // Reads the parameter when called, so a refresh that ran late still shows the newest value and
    // not the one that triggered it.
    return m_manager.getParam (m_parameterId)->getCurrentValueAsText();
}

void ParamAttachedLabel::triggerShowValue()
{
    if (isBeingEdited())
        return;
    // The flag goes up before the value is read: a change arriving in between still posts a
    // refresh.
    m_valueShown = true;
    setText (currentValueText(), juce::sendNotificationSync);
}

void ParamAttachedLabel::triggerHideValue()
{
    if (isBeingEdited())
        return;
    m_valueShown = false;
    setText (m_name, juce::sendNotificationSync);
}

void ParamAttachedLabel::mouseEnter (const juce::MouseEvent& event)
{
    juce::Label::mouseEnter (event);
    triggerShowValue();
}

void ParamAttachedLabel::mouseExit (const juce::MouseEvent& event)
{
    juce::Label::mouseExit (event);
    triggerHideValue();
}

void ParamAttachedLabel::parameterChanged (const juce::String&, float)
{
    // Any thread: only hand the refresh to the message thread.
    if (! m_valueShown)
        return;
    juce::MessageManager::callAsync ([self = m_self] {
        if (auto* label = *self)
            label->setText (label->currentValueText(), juce::sendNotificationSync);
    });
}

juce::TextEditor* ParamAttachedLabel::createEditorComponent()
{
    // juce::Label takes ownership of the returned editor and deletes it when editing ends.
    auto* textEditor = new juce::TextEditor (getName());
    textEditor->applyFontToAllText (getFont());
    copyAllExplicitColoursTo (*textEditor);
    textEditor->setBorder (juce::BorderSize<int> (0, 1, 2, 0));
    textEditor->setJustification (getJustificationType());
    // The label's copied colour ids are not the ones a text editor reads for its text, so the
    // colour is applied directly.
    textEditor->applyColourToAllText (Palette::LABEL_TEXT);
    return textEditor;
}

void ParamAttachedLabel::editorAboutToBeHidden (juce::TextEditor* closingEditor)
{
    juce::Label::editorAboutToBeHidden (closingEditor);

    auto* parameter = m_manager.getParam (m_parameterId);
    // Taken now because the editor's text is overwritten further down.
    const auto typed = closingEditor->getText();
    // Text such as "nan" or "inf" reads as a number no parameter can hold: keep the old value.
    // (Text that is no number at all reads as 0 here and is left to the parameter's own parser.)
    const bool acceptable = std::isfinite (typed.getDoubleValue());
    // The parser returns a 0 to 1 value while setValue is given a plain one: on a linear 0 to 200
    // range, "50" becomes 0.25 and then 50 again.
    const float normalised = parameter->getValueForText (typed);
    const float plain = parameter->convertFrom0to1 (normalised);

    // The typed text itself never becomes the label's text.
    closingEditor->setText (getText(), false);

    if (acceptable && std::isfinite (normalised) && std::isfinite (plain))
        m_manager.setValue (m_parameterId, plain, true);

    if (! isBeingEdited())
    {
        m_valueShown = false;
        setText (m_name, juce::sendNotificationSync);
    }
}
} // namespace Verod::UI::Components
