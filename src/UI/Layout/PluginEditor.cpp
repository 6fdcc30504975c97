#include "UI/Layout/PluginEditor.h"

#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Layout/MainEditorComponent.h"

#include <algorithm>

namespace Verod::Plugin
{
PluginEditor::PluginEditor(PluginAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), m_processor(owner), m_cornerResizer(this, getConstrainer())
{
    setLookAndFeel(&m_lookAndFeel);
    m_lookAndFeel.setDefaultSansSerifTypeface(Verod::UI::Stylesheet::getNexaRegular().getTypefacePtr());
    // The framework finds the default sans-serif face only through the default look-and-feel.
    juce::LookAndFeel::setDefaultLookAndFeel(&m_lookAndFeel);

    m_mainComponent = std::make_unique<Verod::UI::Layout::MainEditorComponent>(m_processor);
    m_mainComponent->setComponentID(Constants::EDITOR_COMPONENT_ID);
    addAndMakeVisible(*m_mainComponent);
    addAndMakeVisible(m_cornerResizer);
    // The main component's OpenGL frame covers what the window paints beneath it, the grip
    // included: the frame paints the grip itself, over the views.
    m_mainComponent->setFrameOverlay(&m_cornerResizer);
    setResizable(true, false);
    setSize(DESIGN_WIDTH, DESIGN_HEIGHT);
    getConstrainer()->setMaximumSize(1800, 1050);
    // The smallest size at which the design still fits whole at the smallest scale, 0.5.
    getConstrainer()->setMinimumSize(DESIGN_WIDTH / 2, DESIGN_HEIGHT / 2);
    getConstrainer()->setFixedAspectRatio(static_cast<double>(1.53f));
    addKeyListener(this);
    setWantsKeyboardFocus(true);
}

PluginEditor::~PluginEditor()
{
    removeKeyListener(this);
    setLookAndFeel(nullptr);
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &m_lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    m_mainComponent.reset();
}

void PluginEditor::resized()
{
    m_cornerResizer.setBounds(getWidth() - 12, getHeight() - 12, 12, 12);
    if (m_mainComponent == nullptr)
        return;
    m_mainComponent->setBounds(0, 0, DESIGN_WIDTH, DESIGN_HEIGHT);
    // The aspect ratio is kept in whole pixels, so the height may come out a pixel short of the
    // width's scale: the smaller of the two keeps the bottom and the right edge inside the window.
    const float widthScale = static_cast<float>(getWidth()) / static_cast<float>(DESIGN_WIDTH);
    const float heightScale = static_cast<float>(getHeight()) / static_cast<float>(DESIGN_HEIGHT);
    const float scale = juce::jlimit(0.5f, 2.0f, std::min(widthScale, heightScale));
    m_mainComponent->setTransform(juce::AffineTransform::scale(scale));
    m_mainComponent->setScale(scale);
}
} // namespace Verod::Plugin
