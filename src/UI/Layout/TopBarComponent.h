#pragma once

#include "Core/Sampler/SampleBankManagerListener.h"
#include "UI/Widgets/EditButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The strip across the top: the product logo, the Edit toggle and the maker's logo. A click on
// Edit is reported through onEditButtonClicked with the button's new state.
class TopBarComponent : public juce::Component, public Verod::Core::Sampler::SampleBankManagerListener
{
public:
    explicit TopBarComponent(Verod::Plugin::PluginAudioProcessor& processor);
    ~TopBarComponent() override;

    void setEditButtonToggleState(bool isOn);
    juce::Button& getEditButton() { return m_editButton; }

    void paint(juce::Graphics&) override {}
    void resized() override;

    void onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager&, int) override {}
    void onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager&, int) override {}

    std::function<void(bool)> onEditButtonClicked;

private:
    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::ImageComponent m_productLogo;
    juce::ImageComponent m_makerLogo;
    Verod::UI::Components::EditButton m_editButton;
};
} // namespace Verod::UI::Layout
