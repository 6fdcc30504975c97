#include "UI/Layout/KeyboardSection.h"

#include "Plugin/PluginProcessor.h"

namespace Verod::UI::Layout
{
KeyboardSection::KeyboardSection(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_keyboard(processor.getMidiKeyboardState(), juce::KeyboardComponentBase::horizontalKeyboard)
{
    addAndMakeVisible(m_keyboard);
    m_keyboard.setAvailableRange(48, 71);
    // The editor consumes no keys: the computer keyboard does not play notes here.
    m_keyboard.setWantsKeyboardFocus(false);
    m_keyboard.setKeyPressBaseOctave(10);
    m_processor.getSampleBankManager().registerListener(this);
}

KeyboardSection::~KeyboardSection()
{
    m_processor.getSampleBankManager().unregisterListener(this);
}

void KeyboardSection::showBanks(bool shouldShow)
{
    m_banksShown = shouldShow;
    resized();
    repaint();
}

void KeyboardSection::resized()
{
    const auto bounds = getLocalBounds();
    if (m_banksShown)
        m_keyboard.setBounds(bounds);
    else
        m_keyboard.setBounds(bounds.getX() + (bounds.getWidth() - 844) / 2, bounds.getY() + (bounds.getHeight() - 90) / 2, 844, 90);
    m_keyboard.setKeyWidth(60.0f);
}
} // namespace Verod::UI::Layout
