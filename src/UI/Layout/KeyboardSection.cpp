/*
 * Hosts the on-screen keyboard and hands the bank view, indicator and edit mode switches on to it,
 * remembering each state. Only the bank view changes the layout, so showBanks also lays the
 * section out again.
 */
#include "UI/Layout/KeyboardSection.h"

#include "Plugin/PluginProcessor.h"

namespace Verod::UI::Layout
{
KeyboardSection::KeyboardSection(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_keyboard(processor, processor.getMidiKeyboardState(), juce::KeyboardComponentBase::horizontalKeyboard)
{
    addAndMakeVisible(m_keyboard);
    m_keyboard.setAvailableRange(48, 71);
    m_processor.getSampleBankManager().registerListener(this);
}

KeyboardSection::~KeyboardSection()
{
    m_processor.getSampleBankManager().unregisterListener(this);
}

void KeyboardSection::showBanks(bool shouldShow)
{
    m_banksShown = shouldShow;
    m_keyboard.showBanks(shouldShow);
    // Called directly, because setBounds with unchanged bounds would not trigger a layout when
    // only the bank view has switched.
    resized();
    repaint();
}

void KeyboardSection::showIndicator(bool shouldShow)
{
    m_indicatorShown = shouldShow;
    m_keyboard.showIndicator(shouldShow);
}

void KeyboardSection::setEditMode(bool isEditing)
{
    m_editMode = isEditing;
    m_keyboard.setEditMode(isEditing);
}

void KeyboardSection::resized()
{
    const auto bounds = getLocalBounds();
    if (m_banksShown)
        m_keyboard.setBounds(bounds);
    else
        m_keyboard.setBounds(bounds.getX() + (bounds.getWidth() - 844) / 2, bounds.getY() + (bounds.getHeight() - 90) / 2, 844, 90);
    // MIDI 48 to 71 spans 14 white keys, which at 60 points each take 840 of the 844 points.
    m_keyboard.setKeyWidth(60.0f);
}
} // namespace Verod::UI::Layout
