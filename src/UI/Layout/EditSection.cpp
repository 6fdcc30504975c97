#include "UI/Layout/EditSection.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Layout/HalvedPicture.h"
#include "VerodImageData.h"

namespace Verod::UI::Layout
{
namespace
{
constexpr int k_sectionHeight = 232;
}

EditSection::EditSection(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_sampleSection(processor), m_effectsRow(processor), m_phraseSection(processor)
{
    m_sampleSection.setTooltip("Sample Edit : In this section, you can and edit each of the 14 individual samples "
                               "within the loaded bank.");
    addAndMakeVisible(m_sampleSection);
    m_phraseSection.setTooltip("Phrase Player : In this section, you can design phrases for samples and effects, and "
                               "trigger them via the modifier keys A to E.");
    addAndMakeVisible(m_phraseSection);
    addAndMakeVisible(m_effectsRow);
    setInterceptsMouseClicks(false, true);
}

EditSection::~EditSection() = default;

void EditSection::paint(juce::Graphics& g)
{
    // Decoded when the page is painted, and not through the shared image cache: the editor keeps
    // a hidden page, and its picture must go when the page is closed, not seconds later. Made for
    // a doubled display (13 MB whole), it is held at half its size where that is all that shows,
    // as the main background is.
    const bool wantHalf = drawsAtDesignSizeOrSmaller(g);
    if (!m_background.isValid() || m_backgroundWantedHalf != wantHalf)
    {
        m_background = juce::Image();
        const auto whole = juce::ImageFileFormat::loadFrom(Assets::Images::edit_page_bg_png, Assets::Images::edit_page_bg_pngSize)
                               .convertedToFormat(juce::Image::ARGB);
        const bool halvable = whole.getWidth() == 2 * getWidth() && whole.getHeight() == 2 * getHeight();
        m_background = wantHalf && halvable ? halvedPicture(whole) : whole;
        m_backgroundWantedHalf = wantHalf;
    }
    g.drawImage(m_background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void EditSection::resized()
{
    juce::Rectangle<int> area { 8, 1, std::max(0, getWidth() - 16), std::max(0, getHeight() - 48) };
    m_sampleSection.setBounds(area.removeFromTop(k_sectionHeight));
    m_phraseSection.setBounds(area.removeFromTop(k_sectionHeight));
    m_effectsRow.setBounds(area);
}
} // namespace Verod::UI::Layout
