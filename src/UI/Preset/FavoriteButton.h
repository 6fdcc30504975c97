#pragma once

#include "Plugin/FavoritesManager.h"
#include "Plugin/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Preset
{
// An image button with a picture for each of off, off-hover, on and on-hover. A fixed image
// size above zero draws the picture at that size in the middle; otherwise it fills the button.
class FourStateButton : public juce::Button
{
public:
    explicit FourStateButton(const juce::String& name);
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void setImageSize(float width, float height)
    {
        m_imageWidth = width;
        m_imageHeight = height;
    }

protected:
    juce::Image m_offImage, m_offHoverImage, m_onImage, m_onHoverImage;
    float m_imageWidth = 0.0f;
    float m_imageHeight = 0.0f;
};

// The heart of the preset box: shows and sets whether a preset's name is a favourite.
class FavoriteButton : public FourStateButton, public FavoritesManager::FavoritesListener
{
public:
    FavoriteButton(const PresetManager::Preset& preset, FavoritesManager& favorites);
    ~FavoriteButton() override;

    void setPreset(const PresetManager::Preset& preset);
    const PresetManager::Preset& getPreset() const { return m_preset; }
    void favoriteChanged(const juce::Identifier& presetName, bool isFavourite) override;

private:
    FavoritesManager& m_favoritesManager;
    PresetManager::Preset m_preset;
};
} // namespace Verod::UI::Preset
