#pragma once

#include "UI/Layout/ModulatedControlLock.h"
#include "UI/Widgets/VerodSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The effects pop-up: mix knobs of the three effects and the global low and high cut, each
// locked while the sounding phrase drives it. Its bottom 30 points let clicks through.
class FXPerformSection : public juce::Component
{
public:
    explicit FXPerformSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~FXPerformSection() override;

    bool hitTest(int x, int y) override;
    void paint(juce::Graphics&) override {}
    void resized() override;

    enum Knob
    {
        Delay = 0,
        Mod,
        Reverb,
        LoCut,
        HiCut,
        NumKnobs
    };
    Verod::UI::Components::VerodRotarySlider2& getKnob(Knob knob) { return *m_knobs[static_cast<size_t>(knob)]; }
    ModulatedControlLock& getLock() { return m_lock; }

private:
    Verod::Plugin::PluginAudioProcessor& m_processor;
    std::array<std::unique_ptr<Verod::UI::Components::VerodRotarySlider2>, NumKnobs> m_knobs;
    ModulatedControlLock m_lock;
};
} // namespace Verod::UI::Layout
