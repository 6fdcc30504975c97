#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace Verod::Tests
{
// Puts a component into a window on the (virtual) screen and drives it with mouse events fed
// straight to the window, so hover, press and drag states are the framework's own.
class MouseHarness
{
public:
    explicit MouseHarness (juce::Component& component, int margin = 10) : m_component (component)
    {
        m_window.setBounds (0, 0, component.getWidth() + 2 * margin, component.getHeight() + 2 * margin);
        component.setTopLeftPosition (margin, margin);
        m_window.addAndMakeVisible (component);
        m_window.addToDesktop (0);
        m_window.setVisible (true);
    }

    ~MouseHarness()
    {
        leave();
        m_window.removeChildComponent (&m_component);
    }

    // Positions are in the component's own coordinates.
    void move (juce::Point<float> position) { send (position, juce::ModifierKeys()); }
    void press (juce::Point<float> position, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        send (position, buttons);
    }
    void drag (juce::Point<float> position, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        send (position, buttons);
    }
    void release (juce::Point<float> position) { send (position, juce::ModifierKeys()); }
    void click (juce::Point<float> position)
    {
        press (position);
        release (position);
    }
    // Moves the pointer outside the window.
    void leave() { send ({ -1000.0f, -1000.0f }, juce::ModifierKeys()); }

    juce::Component& window() { return m_window; }

private:
    void send (juce::Point<float> position, juce::ModifierKeys buttons)
    {
        m_time += 50;
        auto* peer = m_window.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position + m_component.getPosition().toFloat(),
                                buttons, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                m_time);
    }

    juce::Component& m_component;
    juce::Component m_window;
    juce::int64 m_time = juce::Time::currentTimeMillis();
};

// Moves the display's own pointer, which the framework asks before it calls a component
// hovered, and parks it in the screen's far corner when it goes: test windows open at the
// origin, and a pointer left over one would enter and leave another test's window. Tests that
// use it are run alone (SERIAL in their CMake file).
class ScopedDisplayPointer
{
public:
    ScopedDisplayPointer() = default;
    ScopedDisplayPointer (const ScopedDisplayPointer&) = delete;
    ScopedDisplayPointer& operator= (const ScopedDisplayPointer&) = delete;
    ~ScopedDisplayPointer()
    {
        const auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (area.getBottomRight() - juce::Point<int> (1, 1));
    }

    void moveTo (juce::Point<int> global) { juce::Desktop::setMousePosition (global); }
};

// Runs the message loop for a while, so posted and asynchronous updates are delivered.
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until the condition holds, for at most the given time: a loaded machine
// can take far longer than a short pump to deliver an asynchronous update.
template <typename Condition>
inline bool pumpMessagesUntil (Condition condition, int milliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (10);
    }
    return true;
}

// The component drawn on a transparent image at the given scale.
inline juce::Image render (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

// The smallest rectangle holding every pixel whose alpha is above the threshold.
inline juce::Rectangle<int> paintedArea (const juce::Image& image, int alphaThreshold = 0)
{
    juce::Rectangle<int> area;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                area = any ? area.getUnion (pixel) : pixel;
                any = true;
            }
    return area;
}

// The height, in pixel rows from the first to the last, of the ink in the area: the pixels the
// predicate picks. Measures how tall a text was drawn.
inline int inkHeight (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& isInk)
{
    int first = -1, last = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// The same text drawn alone, at the same scale and in the same box, with the font the design
// names; what a component draws is measured against it.
inline juce::Image referenceText (const juce::String& text, const juce::Font& font, juce::Rectangle<int> box, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) box.getWidth() * scale),
                       juce::roundToInt ((float) box.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawFittedText (text, box.withZeroOrigin(), juce::Justification::centred, 1, 0.0f);
    return image;
}

inline juce::File snapshotFolder (const juce::String& kind)
{
    const char* dir = std::getenv ("VEROD_BUILD_DIR");
    auto folder = (dir != nullptr ? juce::File (dir) : juce::File::getCurrentWorkingDirectory()).getChildFile ("snapshots/" + kind);
    folder.createDirectory();
    return folder;
}

inline void writeSnapshot (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace Verod::Tests
