/*
 * Paints two toggle buttons from pairs of white vector icons, tinted with one shared colour whose
 * opacity tells off, hovered and on apart. The constructors parse the icons once; each paintButton
 * then picks one of its pair and an opacity, and drawRecolouredIcon does the drawing for both.
 */
#include "UI/Preset/PresetIconButtons.h"

#include "UI/Style/Stylesheet.h"

#include <VerodImageData.h>

namespace Verod::UI::Preset
{
namespace
{
std::unique_ptr<juce::Drawable> makeIcon(const char* data, int size)
{
    return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
}
} // namespace

void drawRecolouredIcon(juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<int> bounds,
                        juce::Point<int> iconSize, juce::Colour colour)
{
    if (icon == nullptr)
        return;
    const auto inner = bounds.reduced(5);
    // The box shrinks with the bounds: a 15 by 15 icon in a 20 by 20 button has 10 by 10 left
    // inside, so it is drawn at 10 by 10.
    const auto box = juce::Rectangle<int>(juce::jmin(iconSize.x, inner.getWidth()), juce::jmin(iconSize.y, inner.getHeight()))
                         .withCentre(inner.getCentre());
    // Tint a copy, as the icon must stay white: replaceColour looks for white again at the next
    // paint.
    auto copy = icon->createCopy();
    copy->replaceColour(juce::Colours::white, colour);
    copy->drawWithin(g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

SaveButton::SaveButton()
    : m_icon(makeIcon(Assets::Images::save_icon_svg, Assets::Images::save_icon_svgSize)),
      m_activeIcon(makeIcon(Assets::Images::save2_icon_svg, Assets::Images::save2_icon_svgSize))
{
    setToggleable(false);
}

void SaveButton::paintButton(juce::Graphics& g, bool, bool)
{
    if (m_icon == nullptr || m_activeIcon == nullptr)
        return;
    const bool hover = isMouseOverOrDragging();
    const float opacity = getToggleState() ? 1.0f : (hover ? 0.65f : 0.5f);
    const auto* icon = (getToggleState() || hover) ? m_activeIcon.get() : m_icon.get();
    drawRecolouredIcon(g, icon, getLocalBounds(), m_iconSize, Verod::UI::Stylesheet::PRIMARY.withAlpha(opacity));
}

InfoButton::InfoButton()
    : m_icon(makeIcon(Assets::Images::info_icon_svg, Assets::Images::info_icon_svgSize)),
      m_activeIcon(makeIcon(Assets::Images::info2_icon_svg, Assets::Images::info2_icon_svgSize))
{
}

void InfoButton::paintButton(juce::Graphics& g, bool, bool)
{
    if (m_icon == nullptr || m_activeIcon == nullptr)
        return;
    const bool hover = isMouseOverOrDragging();
    const bool on = getToggleState();
    // Hovering dims a lit button from 1.0 to 0.9 but brightens an unlit one from 0.5 to 0.65, so
    // both states answer the pointer.
    const float opacity = on ? (hover ? 0.9f : 1.0f) : (hover ? 0.65f : 0.5f);
    const auto* icon = (on || hover) ? m_activeIcon.get() : m_icon.get();
    drawRecolouredIcon(g, icon, getLocalBounds(), m_iconSize, Verod::UI::Stylesheet::PRIMARY.withAlpha(opacity));
}
} // namespace Verod::UI::Preset
