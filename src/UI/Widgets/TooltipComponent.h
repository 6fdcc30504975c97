#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Components
{
// The editor's one tooltip window. Tips read "Title : description"; the window shows the text
// before the first colon as a title line and the rest, trimmed, as wrapped body text on a card.
// Starts with tips off. Message thread only.
class TooltipComponent : public juce::TooltipWindow
{
public:
    class TooltipLnf : public juce::LookAndFeel_V4
    {
    public:
        TooltipLnf();
        ~TooltipLnf() override;

        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

        juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

        // The title line: the text before the first colon, or all of it without one.
        static juce::String titleOf (const juce::String& tipText);
        // The body: the text after the first colon, trimmed; empty without a colon.
        static juce::String bodyOf (const juce::String& tipText);

    private:
        juce::Image m_card;
    };

    TooltipComponent();
    ~TooltipComponent() override;

    // The mouse is polled for tips only while they are on; switching them off hides the tip
    // that shows.
    void setShowTooltips (bool show);
    bool isPollingMouse() const;

    juce::String getTipFor (juce::Component&) override;

private:
    // The framework's own interval for the poll.
    static constexpr int k_mousePollMilliseconds = 123;

    void pollMouse (bool shouldPoll);

    TooltipLnf m_lookAndFeel;
    bool m_showTooltips;
};
} // namespace Verod::UI::Components
