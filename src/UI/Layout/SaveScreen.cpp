/*
 * Draws the save overlay and runs it from opening to closing. Becoming visible resets the title,
 * makes the text field and offers the last saved name. Return and the Save button share one path:
 * the processor writes the preset, then the toggle goes off, the name is remembered and the
 * overlay hides. Cancel empties the field and closes the same way. Hiding only posts the field's
 * removal to the message loop, so whatever runs in between must cope with a field that still
 * exists.
 */
#include "UI/Layout/SaveScreen.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <VerodImageData.h>

namespace Verod::UI::Components
{
namespace
{
const juce::String k_title { "Save new preset" };
const juce::String k_failedTitle { "The preset could not be saved" };
// Key in the processor's preferences, written after a successful save and read at each opening.
const juce::String k_lastSavedName { "last_saved_name" };
const juce::Colour k_fieldColour = juce::Colour::fromString("#FF485B70");

// The caption is the component name given in the button's constructor, so setButtonText would not
// change what is drawn.
void drawCaption(juce::Graphics& g, const juce::Button& button, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(Verod::UI::Stylesheet::getNexaRegular().withHeight(14.0f));
    g.drawText(button.getName(), button.getLocalBounds(), juce::Justification::centred, true);
}
} // namespace

void PresetTextField::PresetTextFieldLnf::drawTextEditorOutline(juce::Graphics& g, int width, int height,
                                                                juce::TextEditor& editor)
{
    // A disabled field gets no outline.
    if (! editor.isEnabled())
        return;
    g.setColour(k_fieldColour);
    // Inset by one pixel so the rounded stroke is not clipped at the edges: a 327 x 40 field gives
    // a 325 x 38 rectangle at (1, 1). The jmax calls keep a tiny field from producing a negative
    // size.
    g.drawRoundedRectangle(juce::Rectangle<int>(1, 1, juce::jmax(width - 2, 0), juce::jmax(height - 2, 0)).toFloat(), 3.0f, 1.0f);
}

PresetTextField::PresetTextField() : juce::TextEditor({}, 0)
{
    setReadOnly(false);
    setMultiLine(false, true);
    setIndents(12, 0);
    setJustification(juce::Justification::centredLeft);
    setFont(Verod::UI::Stylesheet::getInterMedium().withHeight(13.0f).withExtraKerningFactor(0.02f));
    setColour(juce::TextEditor::textColourId, k_fieldColour);
    setColour(juce::TextEditor::highlightedTextColourId, k_fieldColour);
    setColour(juce::TextEditor::highlightColourId, k_fieldColour.withAlpha(0.5f));
    setColour(juce::CaretComponent::caretColourId, k_fieldColour);
    // The look-and-feel is a member of this class, so it is gone before the base class is: the
    // destructor has to detach it first.
    setLookAndFeel(&m_lookAndFeel);
    // The framework's caret blinks on a timer from the moment it is made, focused or not, hidden
    // or not: the field has one only while it has the focus.
    setCaretVisible(false);
}

void PresetTextField::focusGained(FocusChangeType cause)
{
    // The caret is there before the base class handles the gain, and goes only after it has
    // handled the loss.
    setCaretVisible(true);
    juce::TextEditor::focusGained(cause);
}

void PresetTextField::focusLost(FocusChangeType cause)
{
    juce::TextEditor::focusLost(cause);
    setCaretVisible(false);
}

PresetTextField::~PresetTextField()
{
    setLookAndFeel(nullptr);
}

// Replaces the base class's version, which would draw the outline itself; that is why the outline
// is drawn here at the end, over the text and the placeholder.
void PresetTextField::paintOverChildren(juce::Graphics& g)
{
    if (! hasKeyboardFocus(false) && isEmpty())
    {
        // Starts at the same indent as typed text: with an indent of 12, a 327 x 40 field leaves
        // 315 x 40.
        const auto area = juce::Rectangle<int>(getLeftIndent(), getTopIndent(), getWidth() - getLeftIndent(),
                                               getHeight() - getTopIndent());
        if (! area.isEmpty())
        {
            g.setColour(juce::Colour::fromString("#FF7B7B7B").withAlpha(0.5f));
            g.setFont(getFont());
            g.drawText("Enter a name for your preset", area, juce::Justification::centredLeft, true);
        }
    }
    getLookAndFeel().drawTextEditorOutline(g, getWidth(), getHeight(), *this);
}

void CancelButton::paintButton(juce::Graphics& g, bool, bool)
{
    // Without the mouse the alpha is 0 and the fill leaves no mark; hovering or pressing darkens
    // the panel by 5 percent.
    g.setColour(juce::Colour::fromString("#FF000000").withAlpha(isMouseOverOrDragging() ? 0.05f : 0.0f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
    drawCaption(g, *this, juce::Colour::fromString("#FF7B7B7B"));
}

void SaveButton::paintButton(juce::Graphics& g, bool, bool)
{
    g.setColour(k_fieldColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    // A second layer over the solid fill, visible only under the mouse, lightens the button.
    g.setColour(juce::Colours::white.withAlpha(isMouseOverOrDragging() ? 0.1f : 0.0f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    drawCaption(g, *this, juce::Colours::white);
}

// Keeps references to the processor and the toggle, so both must outlive the screen. The name
// field is not made here.
SaveScreen::SaveScreen(Verod::Plugin::PluginAudioProcessor& processor, juce::ToggleButton& saveToggle)
    : m_processor(processor), m_title({}, {}), m_saveToggle(saveToggle)
{
    m_title.setText(k_title, juce::dontSendNotification);
    m_title.setFont(Verod::UI::Stylesheet::getNexaHeavy().withHeight(14.0f).withExtraKerningFactor(0.02f));
    m_title.setJustificationType(juce::Justification::centred);
    m_title.setColour(juce::Label::textColourId, juce::Colour::fromString("#FF5A6D7C"));
    addAndMakeVisible(m_title);
    addAndMakeVisible(m_cancelButton);
    m_cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible(m_saveButton);
    m_saveButton.onClick = [this] { save(); };
}

SaveScreen::~SaveScreen()
{
    // Taken off before the members go, so nothing the field reports during its teardown reaches a
    // partly destroyed screen.
    if (m_nameField != nullptr)
        m_nameField->removeListener(this);
}

// Returns the field, making it on first use and again after each release. The title is child 0, so
// a new field goes in at 1 and the buttons move up to 2 and 3.
PresetTextField& SaveScreen::nameField()
{
    if (m_nameField == nullptr)
    {
        m_nameField = std::make_unique<PresetTextField>();
        // Filled silently and before the listener is added, so restoring the text reports nothing.
        m_nameField->setText(m_keptName, false);
        m_nameField->addListener(this);
        // Same bounds as in resized(), which may have run while there was no field; change both
        // together.
        m_nameField->setBounds(27, 59, 327, 40);
        // Above the title, beneath the buttons, as it was made first.
        addAndMakeVisible(*m_nameField, getIndexOfChildComponent(&m_title) + 1);
    }
    return *m_nameField;
}

// Runs later than the hide that asked for it. If the overlay was reopened meanwhile the field
// stays, and if two hides were queued the second call finds nothing to release.
void SaveScreen::releaseNameField()
{
    if (m_nameField == nullptr || isVisible())
        return;
    m_keptName = m_nameField->getText();
    m_nameField->removeListener(this);
    m_nameField = nullptr;
}

void SaveScreen::paint(juce::Graphics& g)
{
    // Decoded when the screen is first shown, not with the editor.
    if (! m_shadow.isValid())
        m_shadow = juce::ImageCache::getFromMemory(Assets::Images::save_screen_shadow_png, Assets::Images::save_screen_shadow_pngSize);
    g.drawImage(m_shadow, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    // The panel leaves 11 pixels on the left, 15 on the right, 3 above and 45 below, where the
    // shadow picture shows.
    const auto panel = juce::Rectangle<int>(11, 3, juce::jmax(getWidth() - 26, 0), juce::jmax(getHeight() - 48, 0));
    g.setColour(juce::Colour::fromString("#FFF5F5F5"));
    g.fillRoundedRectangle(panel.toFloat(), 8.0f);
    g.setColour(juce::Colour::fromString("#FFE7E7E7"));
    // The dividing line lies at y = 43, just where the title's 40 pixel strip ends.
    g.fillRect(panel.getX(), panel.getY() + 40, panel.getWidth(), 1);
}

void SaveScreen::resized()
{
    m_title.setBounds(11, 3, juce::jmax(getWidth() - 26, 0), 40);
    if (m_nameField != nullptr)
        m_nameField->setBounds(27, 59, 327, 40);
    // Cancel spans x 146 to 246 and Save 254 to 354, an 8 pixel gap; Save ends flush with the
    // field, as 27 + 327 = 354.
    m_cancelButton.setBounds(146, 123, 100, 32);
    m_saveButton.setBounds(254, 123, 100, 32);
}

void SaveScreen::visibilityChanged()
{
    if (! isVisible())
    {
        // Closing may come from the field's own key handling: it goes once that has returned.
        juce::MessageManager::callAsync([screen = juce::Component::SafePointer<SaveScreen>(this)]
                                        {
                                            if (screen != nullptr)
                                                screen->releaseNameField();
                                        });
        return;
    }
    // Clears a failure message left from the previous opening.
    m_title.setText(k_title, juce::dontSendNotification);
    auto& field = nameField();
    // A remembered name wins over the text kept from the previous field, which therefore shows
    // only when no name has been saved yet.
    const auto last = m_processor.getPreferences().getProperty(k_lastSavedName).toString();
    if (last.isNotEmpty())
        field.setText(last, true);
}

void SaveScreen::textEditorReturnKeyPressed(juce::TextEditor&)
{
    save();
}

void SaveScreen::save()
{
    // With no name, nothing is tried and the overlay stays as it is.
    if (nameField().isEmpty())
        return;
    const auto name = nameField().getText();
    if (! m_processor.savePreset(name))
    {
        // Stay open with the name, so the user can pick another one.
        m_title.setText(k_failedTitle, juce::dontSendNotification);
        return;
    }
    // The notification runs the toggle's handlers at once. Should one of them hide this screen,
    // the setVisible below changes nothing.
    m_saveToggle.setToggleState(false, juce::sendNotification);
    // Reached only after a successful save, so a rejected name is never offered at the next
    // opening.
    m_processor.getPreferences().setProperty(k_lastSavedName, name);
    setVisible(false);
}

void SaveScreen::cancel()
{
    // The emptied text is what gets kept at release. The remembered name is untouched: after
    // typing "B" and cancelling, a user who last saved "A" sees "A" again.
    nameField().clear();
    m_saveToggle.setToggleState(false, juce::sendNotification);
    setVisible(false);
}
} // namespace Verod::UI::Components
