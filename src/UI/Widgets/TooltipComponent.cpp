#include "UI/Widgets/TooltipComponent.h"

#include "UI/Style/VerodLookAndFeel.h"
#include "VerodImageData.h"

namespace Verod::UI::Components
{
namespace Palette = Verod::UI::Stylesheet;

namespace
{
// Card geometry: 390 wide, 138 high plus 18 per measured body line, text kept 45 pixels in.
constexpr int kCardWidth = 390;
constexpr int kCardBaseHeight = 138;
constexpr int kBodyLineHeight = 18;
constexpr int kTextInset = 45;
constexpr int kPointerGap = 25;

const juce::Colour kTextColour = juce::Colour::fromString ("#FF7B7B7B");
} // namespace

TooltipComponent::TooltipLnf::TooltipLnf() = default;

TooltipComponent::TooltipLnf::~TooltipLnf() = default;

juce::String TooltipComponent::TooltipLnf::titleOf (const juce::String& tipText)
{
    return tipText.upToFirstOccurrenceOf (":", false, false);
}

juce::String TooltipComponent::TooltipLnf::bodyOf (const juce::String& tipText)
{
    return tipText.fromFirstOccurrenceOf (":", false, false).trim();
}

juce::Rectangle<int> TooltipComponent::TooltipLnf::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                                      juce::Rectangle<int> parentArea)
{
    // The height comes from the body measured wider and larger than it is drawn.
    const auto body = tipText.fromFirstOccurrenceOf (":", false, false);
    int lines = 0;
    if (body.isNotEmpty())
    {
        juce::AttributedString measured;
        measured.append (body, Palette::getInterMedium().withPointHeight (16.0f).withExtraKerningFactor (0.02f));
        juce::TextLayout layout;
        layout.createLayout (measured, 320.0f);
        lines = layout.getNumLines();
    }

    const int width = kCardWidth;
    const int height = juce::jmax (0, kCardBaseHeight + kBodyLineHeight * lines);
    const int ax = parentArea.getX(), ay = parentArea.getY();
    const int aw = parentArea.getWidth(), ah = parentArea.getHeight();
    const int maxX = ax + juce::jmax (aw, width) - width;
    const int maxY = ay + juce::jmax (0, ah - height);
    const bool fits = aw >= width && ah >= height;
    const int px = screenPos.x, py = screenPos.y;

    // Right of the pointer, then left of it (both vertically centred), then above it to the right.
    const juce::Point<int> preferred[] = { { px + kPointerGap, py - height / 2 },
                                           { px - width - kPointerGap, py - height / 2 },
                                           { px + kPointerGap, py - height - kPointerGap } };
    for (const auto& position : preferred)
        if (fits && position.x >= ax && position.x <= maxX && position.y >= ay && position.y <= maxY)
            return { position.x, position.y, juce::jmin (aw, width), juce::jmin (ah, height) };

    // Otherwise below the pointer to its left, kept inside the area.
    const int x = juce::jlimit (ax, juce::jmax (ax, maxX), px - width - kPointerGap);
    const int y = juce::jlimit (ay, juce::jmax (ay, maxY), py + kPointerGap);
    return { x, y, juce::jmin (aw, width), juce::jmin (ah, height) };
}

void TooltipComponent::TooltipLnf::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Decoded when the first tip shows, not with the editor: tips may stay off.
    if (! m_card.isValid())
        m_card = juce::ImageCache::getFromMemory (Assets::Images::tooltip_shadow_png, Assets::Images::tooltip_shadow_pngSize);
    g.drawImage (m_card, juce::Rectangle<int> (0, 0, width, height).toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setColour (kTextColour);
    g.setFont (Palette::getInterSemiBold().withPointHeight (14.0f).withExtraKerningFactor (0.02f));
    g.drawFittedText (titleOf (text), { kTextInset, kTextInset, juce::jmax (0, width - 2 * kTextInset), 12 },
                      juce::Justification::centredLeft, 1);

    layoutTooltipText (bodyOf (text), kTextColour)
        .draw (g, juce::Rectangle<int> (kTextInset, 55, juce::jmax (0, width - 2 * kTextInset), juce::jmax (0, height - 110)).toFloat());
}

juce::TextLayout TooltipComponent::TooltipLnf::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.append (text, Palette::getInterRegular().withPointHeight (12.0f).withExtraKerningFactor (0.02f), colour);
    juce::TextLayout layout;
    layout.createLayout (attributed, 276.0f);
    return layout;
}

TooltipComponent::TooltipComponent() : juce::TooltipWindow (nullptr, 700), m_showTooltips (false)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&m_lookAndFeel);
    // Tips start off: the framework's window listens to every mouse event on the desktop, which
    // keeps a timer polling the mouse ten times a second, for tips that cannot show.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    pollMouse (false);
}

TooltipComponent::~TooltipComponent()
{
    setLookAndFeel (nullptr);
}

void TooltipComponent::setShowTooltips (bool show)
{
    if (show == m_showTooltips)
        return;
    m_showTooltips = show;
    // The listener lets a click or a key hide a tip that shows.
    auto& desktop = juce::Desktop::getInstance();
    if (show && desktop.getMainMouseSource().canHover())
        desktop.addGlobalMouseListener (this);
    else
        desktop.removeGlobalMouseListener (this);
    pollMouse (show && desktop.getMainMouseSource().canHover());
    // With the poll stopped nothing else would take down a tip already on screen.
    if (! show)
        hideTip();
}

void TooltipComponent::pollMouse (bool shouldPoll)
{
    // The framework's window looks for the component under the mouse eight times a second from
    // the moment it is made, tips or none. Its timer is a private base: the cast reaches it as
    // the window itself would, and the window restarts it nowhere else.
    auto& poll = (juce::Timer&) *this;
    if (! shouldPoll)
        poll.stopTimer();
    else if (! poll.isTimerRunning())
        poll.startTimer (k_mousePollMilliseconds);
}

bool TooltipComponent::isPollingMouse() const
{
    return ((const juce::Timer&) *this).isTimerRunning();
}

juce::String TooltipComponent::getTipFor (juce::Component& component)
{
    if (! component.isEnabled() || ! m_showTooltips)
        return {};
    auto* client = dynamic_cast<juce::TooltipClient*> (&component);
    if (client == nullptr || component.isCurrentlyBlockedByAnotherModalComponent() || component.isMouseButtonDown())
        return {};
    return client->getTooltip();
}
} // namespace Verod::UI::Components
