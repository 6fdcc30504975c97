/*
 * Places the two logos and the Edit button at fixed positions and passes clicks on to whoever set
 * the callback. It is registered with the processor's sample bank manager from construction to
 * destruction, so the processor must outlive it.
 */
#include "UI/Layout/TopBarComponent.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"

#include <VerodImageData.h>

namespace Verod::UI::Layout
{
TopBarComponent::TopBarComponent(Verod::Plugin::PluginAudioProcessor& processor) : m_processor(processor)
{
    m_processor.getSampleBankManager().registerListener(this);
    addAndMakeVisible(m_productLogo);
    m_productLogo.setImage(juce::ImageCache::getFromMemory(Assets::Images::verod_vocal_logo_png,
                                                           Assets::Images::verod_vocal_logo_pngSize));
    addAndMakeVisible(m_makerLogo);
    m_makerLogo.setImage(juce::ImageCache::getFromMemory(Assets::Images::roroze_audio_logo_png,
                                                         Assets::Images::roroze_audio_logo_pngSize));
    m_editButton.setTooltip("Edit : Click to open the edit page.");
    addAndMakeVisible(m_editButton);
    m_editButton.onClick = [this]
    {
        // The callback is optional: with none set, a click is not passed on.
        if (onEditButtonClicked)
            onEditButtonClicked(m_editButton.getToggleState());
    };
    m_editButton.setColour(juce::TextButton::buttonColourId, Verod::UI::Stylesheet::BTN_FILL);
    m_editButton.setColour(juce::TextButton::textColourOffId, Verod::UI::Stylesheet::BTN_TEXT);
    m_editButton.setButtonText("Edit");
}

TopBarComponent::~TopBarComponent()
{
    m_processor.getSampleBankManager().unregisterListener(this);
}

void TopBarComponent::setEditButtonToggleState(bool isOn)
{
    // Sent without notification, so setting the state from outside does not come back through
    // onEditButtonClicked.
    m_editButton.setToggleState(isOn, juce::dontSendNotification);
}

void TopBarComponent::resized()
{
    // Laid out for the 1224 pixel design width: the left logo starts at 24 and the right one ends
    // at 1101 + 99 = 1200, leaving equal margins.
    m_productLogo.setBounds(24, 22, 176, 27);
    m_editButton.setBounds(795, 18, 82, 32);
    m_makerLogo.setBounds(1101, 22, 99, 23);
}
} // namespace Verod::UI::Layout
