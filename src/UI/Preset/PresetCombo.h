#pragma once

#include "UI/Preset/FavoriteButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Preset
{
class PresetWindow;
class WindowCloserComponent;

// The preset box: the current preset's name with its heart. A press elsewhere on the box opens
// or closes the preset window together with the closer layer beneath it.
class PresetCombo : public juce::Component, public juce::SettableTooltipClient, public PresetManager::PresetManagerListener
{
public:
    PresetCombo(PresetManager& presets, FavoritesManager& favorites, PresetWindow& window, WindowCloserComponent& closer);
    ~PresetCombo() override;

    void setWindowOpen(bool open) { m_windowOpen = open; }
    bool isWindowOpen() const { return m_windowOpen; }
    const PresetManager::Preset& getShownPreset() const { return m_currentPreset; }
    FavoriteButton& getFavoriteButton() { return m_favoriteButton; }

    void presetChanged(const PresetManager::Preset& current) override;
    void presetListChanged() override {}

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent&) override { repaint(); }
    void mouseDown(const juce::MouseEvent&) override;

private:
    PresetManager::Preset m_currentPreset;
    PresetWindow& m_presetWindow;
    WindowCloserComponent& m_windowCloser;
    PresetManager& m_presetManager;
    FavoritesManager& m_favoritesManager;
    FavoriteButton m_favoriteButton;
    juce::Font m_font;
    bool m_windowOpen = false;
};
} // namespace Verod::UI::Preset
