/*
 * Paints a button from one of four pictures and ties its on state to the favourites manager. A
 * click writes to the manager; the manager's callback and a change of preset set the state
 * silently, so an update never triggers another write.
 */
#include "UI/Preset/FavoriteButton.h"

#include <VerodImageData.h>

namespace Verod::UI::Preset
{
FourStateButton::FourStateButton(const juce::String& name) : juce::Button(name)
{
    setClickingTogglesState(true);
}

void FourStateButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // While pressed, the button shows the plain picture rather than the hover one.
    const bool hover = shouldDrawButtonAsHighlighted && ! shouldDrawButtonAsDown;
    const auto& image = getToggleState() ? (hover ? m_onHoverImage : m_onImage) : (hover ? m_offHoverImage : m_offImage);
    auto target = getLocalBounds().toFloat();
    // A 16 x 16 picture in a 24 x 24 button lands at (4, 4).
    if (m_imageWidth > 0.0f && m_imageHeight > 0.0f)
        target = juce::Rectangle<float>(m_imageWidth, m_imageHeight).withCentre(target.getCentre());
    g.drawImage(image, target, juce::RectanglePlacement::centred, false);
}

FavoriteButton::FavoriteButton(const PresetManager::Preset& preset, FavoritesManager& favorites)
    : FourStateButton("Favorite"), m_favoritesManager(favorites), m_preset(preset)
{
    using namespace Assets::Images;
    m_offImage = juce::ImageCache::getFromMemory(Fav_Inactive_png, Fav_Inactive_pngSize);
    m_offHoverImage = juce::ImageCache::getFromMemory(Fav_InactiveHover_png, Fav_InactiveHover_pngSize);
    m_onImage = juce::ImageCache::getFromMemory(Fav_Active_png, Fav_Active_pngSize);
    m_onHoverImage = juce::ImageCache::getFromMemory(Fav_ActiveHover_png, Fav_ActiveHover_pngSize);
    // The framework flips the toggle before onClick runs, so this stores the new state.
    onClick = [this] { m_favoritesManager.setFavorite(m_preset, getToggleState()); };
    setToggleState(m_favoritesManager.isFavorite(m_preset), juce::dontSendNotification);
    m_favoritesManager.addListener(this);
}

FavoriteButton::~FavoriteButton()
{
    m_favoritesManager.removeListener(this);
}

void FavoriteButton::setPreset(const PresetManager::Preset& preset)
{
    m_preset = preset;
    setToggleState(m_favoritesManager.isFavorite(m_preset), juce::dontSendNotification);
}

void FavoriteButton::favoriteChanged(const juce::Identifier& presetName, bool isFavourite)
{
    // Matched by name alone, so every button showing a preset of that name follows.
    if (presetName == m_preset.getPresetName())
        setToggleState(isFavourite, juce::dontSendNotification);
}
} // namespace Verod::UI::Preset
