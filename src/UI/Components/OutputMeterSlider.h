#pragma once

#include "UI/Widgets/FrameTicker.h"
#include "Parameters/ParameterManager.h"
#include "Plugin/MeterSource.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace Verod::UI::Components
{

// Peak ballistics of one meter bar: instant attack, exponential release.
struct MeterBallistics
{
    double rate = 44100.0;
    double attackMs = 0.0;
    double releaseMs = 0.0;
    double attackCoefficient = 1.0;
    double releaseCoefficient = 1.0;
    double value = 0.0;
    double expFactor = -4.605; // ln(0.01): a step has 1 % left after the set time

    void setRate(double updatesPerSecond);
    void setAttackMs(double ms);
    void setReleaseMs(double ms);
    double process(double target);

private:
    double coefficientFor(double ms) const;
};

// Stereo peak meter with peak hold and clip lights, which doubles as the output-gain control:
// a horizontal drag moves the gain, a double-click resets it.
class OutputMeterSlider : public juce::MultiTimer, public juce::Component, public juce::SettableTooltipClient
{
public:
    OutputMeterSlider(Verod::Plugin::Meter::MeterSource& source, const ParameterManager::ParamData& outputParam,
                      ParameterManager& manager);
    ~OutputMeterSlider() override;

    void timerCallback(int timerID) override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    // The bar proportion 0..1 of a source value, by magnitude, on the meter's -60..0 dB scale.
    float levelToProportion(float value) const;

    const juce::Rectangle<float>& getLevelBar(int channel) const { return m_levelBar[static_cast<size_t>(channel)]; }
    const juce::Rectangle<float>& getClipLight(int channel) const { return m_clipLight[static_cast<size_t>(channel)]; }
    bool isClipping(int channel) const { return m_clip[static_cast<size_t>(channel)]; }
    float getPeakHold(int channel) const { return m_peakHold[static_cast<size_t>(channel)]; }

private:
    enum TimerId
    {
        RepaintTimer = 0,
        LeftHoldTimer,
        RightHoldTimer,
        LeftClipTimer,
        RightClipTimer
    };

    // What a paint shows. The repaint timer samples the levels and asks a paint only when this
    // changed, so a meter with nothing to show costs the editor no drawing.
    struct Picture
    {
        std::array<int, 2> level { 0, 0 }; // the shown bars in 1/1024 of their length
        std::array<float, 2> hold { 0.0f, 0.0f };
        std::array<bool, 2> clip { false, false };
        float gain = 0.0f;
        bool hovered = false;
        bool operator==(const Picture&) const = default;
    };

    // Reads the source and moves the holds, clip lights and ballistics one frame on.
    void sampleLevels();
    Picture currentPicture() const;
    void fillClipped(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> clip, juce::Colour colour) const;

    std::array<float, 2> m_peakHold { 0.0f, 0.0f };
    juce::Rectangle<int> m_textStrip;
    juce::Rectangle<int> m_valueArea;
    juce::Colour m_levelColour;
    float m_cornerSize = 1.0f;
    std::array<juce::Rectangle<float>, 2> m_levelBar;
    std::array<juce::Rectangle<float>, 2> m_clipLight;
    int m_refreshHz = 60;
    int m_holdMs = 2000;
    Verod::Plugin::Meter::MeterSource& m_source;
    std::array<MeterBallistics, 2> m_ballistics;
    std::array<float, 2> m_shownLevel { 0.0f, 0.0f };
    Picture m_painted;
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    ParameterManager& m_manager;
    const ParameterManager::ParamData& m_outputParam;
    std::array<bool, 2> m_clip { false, false };
    float m_lastDragX = 0.0f;
    bool m_fineDrag = false;
    juce::NormalisableRange<float> m_range;
    // The repaint tick, at most once per tick of the display clock; the hold and clip timers are one-shots.
    Verod::UI::Widgets::FrameTicker m_repaintTicker { m_refreshHz, [this] { timerCallback(RepaintTimer); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputMeterSlider)
};

} // namespace Verod::UI::Components
