#pragma once

#include "Core/Sampler/SampleBank.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/SampleParamSet.h"
#include "UI/Components/TransientDetector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Components
{

// The edited key's sample as a waveform over its beat grid, with start and end handles bound to
// the key's "Sample Start" and "Sample End". A dragged handle snaps to the grid, to the sample's
// transients or nowhere, as the key's "Snap" says. The audio is rendered and analysed once, at
// construction, on the message thread.
class SampleDisplayComponent : public juce::Component,
                               public juce::AudioProcessorValueTreeState::Listener,
                               public juce::AsyncUpdater,
                               public juce::SettableTooltipClient
{
public:
    SampleDisplayComponent(Verod::Plugin::PluginAudioProcessor& processor, const SampleParamSet& params,
                           std::shared_ptr<Verod::Core::Sampler::SampleBank> bank, int keyNumber);
    ~SampleDisplayComponent() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    void setReversed(bool reversed);
    int getHandleIndexForMouse(juce::Point<float> position) const;
    void updatePath();
    void calculateTransientGrid();

    // One min/max range per pixel column (width + 1 entries per channel, each including 0):
    // sample i of n widens column floor(i * width / n), so the audio spans the whole width.
    static void reduceToColumns(const juce::AudioBuffer<float>& buffer, int width,
                                std::array<std::vector<juce::Range<float>>, 2>& ranges);

    const std::vector<juce::Rectangle<float>>& getGridCells() const noexcept { return m_gridCells; }
    const std::vector<float>& getGridLines() const noexcept { return m_gridLines; }
    const std::vector<juce::Range<float>>& getColumnRanges(int channel) const
    {
        return m_columnRanges[static_cast<size_t>(channel)];
    }
    const std::vector<float>& getTransients() const noexcept { return m_detector.getTransients(); }
    const juce::AudioBuffer<float>& getPreviewBuffer() const noexcept { return m_previewBuffer; }
    juce::Rectangle<float> getStartHandle() const noexcept { return m_startHandle; }
    juce::Rectangle<float> getEndHandle() const noexcept { return m_endHandle; }

private:
    const ParameterManager::ParamData& draggedParam() const { return m_isDraggingStart ? *m_startParam : *m_endParam; }
    float snap(float x, float width) const;
    ParameterManager& manager() const;

    Verod::Plugin::PluginAudioProcessor& m_processor;
    int m_numGridCells = 16;
    std::vector<juce::Rectangle<float>> m_gridCells;
    std::vector<float> m_gridLines;
    bool m_reversed = false;
    juce::AudioBuffer<float> m_previewBuffer;
    std::optional<double> m_sampleBpm;
    double m_sampleRate = 44100.0;
    const SampleParamSet& m_sampleParams;
    std::array<std::vector<juce::Range<float>>, 2> m_columnRanges;
    std::array<juce::Path, 2> m_waveformPaths;
    juce::Rectangle<float> m_startHandle;
    juce::Rectangle<float> m_endHandle;
    TransientDetector m_detector;
    const ParameterManager::ParamData* m_startParam = nullptr;
    const ParameterManager::ParamData* m_endParam = nullptr;
    const ParameterManager::ParamData* m_gridParam = nullptr;
    const ParameterManager::ParamData* m_snapParam = nullptr;
    juce::Point<float> m_dragOffset;
    bool m_isDragging = false;
    bool m_isDraggingStart = true;
    int m_sampleId = 0;
    std::unordered_map<std::uint64_t, int> m_keyToMidiNote;
    juce::String m_tooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SampleDisplayComponent)
};

} // namespace Verod::UI::Components
