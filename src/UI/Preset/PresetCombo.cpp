/*
 * Shows the current preset's name beside a favourite button and toggles the preset window. The
 * preset manager reports each change to presetChanged, which updates the name and the heart
 * together; a press shows or hides the window and its closer layer as a pair.
 */
#include "UI/Preset/PresetCombo.h"

#include "UI/Preset/PresetWindow.h"
#include "UI/Preset/WindowCloserComponent.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

namespace Verod::UI::Preset
{
// The "NONE" placeholder is declared before the favourite button, so it exists when the button is
// built from it.
PresetCombo::PresetCombo(PresetManager& presets, FavoritesManager& favorites, PresetWindow& window,
                         WindowCloserComponent& closer)
    : m_currentPreset(juce::File(), PresetManager::Invalid, "NONE"),
      m_presetWindow(window),
      m_windowCloser(closer),
      m_presetManager(presets),
      m_favoritesManager(favorites),
      m_favoriteButton(m_currentPreset, favorites)
{
    m_presetManager.addListener(this);
    m_font = Verod::UI::Stylesheet::getNexaRegular().withHeight(14.0f);
    setRepaintsOnMouseActivity(true);
    m_favoriteButton.setHelpText("Favourite Preset : Click to add the current preset to the favourites folder.");
    addAndMakeVisible(m_favoriteButton);
    m_favoriteButton.setImageSize(16.0f, 16.0f);
    // Replaces the placeholder at once, without waiting for the first change.
    presetChanged(m_presetManager.getCurrentPreset());
}

PresetCombo::~PresetCombo()
{
    m_presetManager.removeListener(this);
}

void PresetCombo::presetChanged(const PresetManager::Preset& current)
{
    m_currentPreset = current;
    m_favoriteButton.setPreset(m_currentPreset);
    repaint();
}

void PresetCombo::paint(juce::Graphics& g)
{
    // The false leaves children out: with the window closed, hovering over the heart does not
    // light the box.
    const bool lit = isMouseOver(false) || m_windowOpen;
    g.setColour(juce::Colours::white.withAlpha(lit ? 0.3f : 0.2f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);

    g.setFont(m_font);
    g.setColour(Verod::UI::Stylesheet::PRIMARY);
    const auto area = getLocalBounds().withTrimmedLeft(juce::jmin(40, getWidth()));
    g.drawFittedText(m_currentPreset.getPresetName().toString(), area, juce::Justification::centredLeft, 1, 1.0f);
}

void PresetCombo::resized()
{
    m_font.setHeight(14.0f);
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // Centres the 24 pixel button on a spot that scales with the box. At width 273 the spot starts
    // at 10 and is 12 wide, so left = 10 + (12 - 24) / 2 = 4.
    const auto left = juce::roundToInt(0.03663004f * w + (0.043956045f * w - 24.0f) / 2.0f);
    const auto top = juce::roundToInt(0.28f * h + (0.4332f * h - 24.0f) / 2.0f);
    m_favoriteButton.setBounds(left, top, 24, 24);
    m_favoriteButton.setImageSize(16.0f, 16.0f);
}

void PresetCombo::mouseDown(const juce::MouseEvent&)
{
    // Decided by the window's real visibility, not by m_windowOpen, which only drives the
    // highlight here.
    const bool show = ! m_presetWindow.isVisible();
    m_presetWindow.setVisible(show);
    m_windowCloser.setVisible(show);
    m_windowOpen = show;
    if (show)
    {
        // The order matters: the window is raised last, or the closer layer would lie over it.
        m_windowCloser.toFront(true);
        m_presetWindow.toFront(true);
    }
}
} // namespace Verod::UI::Preset
