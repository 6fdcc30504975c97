/*
 * Adds a text strip above the editor by widening the window's top border. The label's visibility
 * is the shared state: setStatusLine toggles it, getContentComponentBorder reads it, and resized
 * places the label in the space gained.
 */
#include "App/AppWindow.h"

namespace Verod::App
{

void AppWindow::setStatusLine(const juce::String& line)
{
    if (! m_statusLineAdded)
    {
        m_statusLineAdded = true;
        m_statusLine.setColour(juce::Label::backgroundColourId, juce::Colour(0xfff2c14e));
        m_statusLine.setColour(juce::Label::textColourId, juce::Colours::black);
        m_statusLine.setFont(juce::Font(14.0f));
        m_statusLine.setMinimumHorizontalScale(0.8f);
        m_statusLine.setJustificationType(juce::Justification::centredLeft);
        // A child of the window itself, beside the title bar's buttons, not of the editor.
        Component::addChildComponent(m_statusLine);
    }
    // Visibility is compared too, so an empty first line returns here: the label is still hidden
    // and blank.
    if (line == m_statusLine.getText() && line.isNotEmpty() == m_statusLine.isVisible())
        return;

    m_statusLine.setText(line, juce::dontSendNotification);
    m_statusLine.setTooltip(line);
    if (line.isNotEmpty() != m_statusLine.isVisible())
    {
        // Keeps the editor's size: the window grows or shrinks by the line.
        const auto* content = getContentComponent();
        // Copied before the visibility changes, since that changes the border from which the
        // window's size is worked out.
        const auto contentSize = content != nullptr ? content->getBounds() : juce::Rectangle<int>();
        m_statusLine.setVisible(line.isNotEmpty());
        if (content != nullptr)
            setContentComponentSize(contentSize.getWidth(), contentSize.getHeight());
    }
    resized();
}

juce::BorderSize<int> AppWindow::getContentComponentBorder()
{
    auto border = StandaloneFilterWindow::getContentComponentBorder();
    // With a framework top border of 30, the editor starts at 54 while the line shows.
    if (m_statusLine.isVisible())
        border.setTop(border.getTop() + k_statusLineHeight);
    return border;
}

void AppWindow::resized()
{
    StandaloneFilterWindow::resized();
    // The base class's border, because the override already includes the strip and would place the
    // label 24 pixels too low.
    const auto border = StandaloneFilterWindow::getContentComponentBorder();
    m_statusLine.setBounds(border.getLeft(), border.getTop(), getWidth() - border.getLeftAndRight(),
                           k_statusLineHeight);
}

} // namespace Verod::App
