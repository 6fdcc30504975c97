/*
 * Builds the five rotary knobs of the effects pop-up from a table, binds each one to a processor
 * parameter and registers it with the lock that holds it while a phrase drives it. The table, the
 * parameter list in the constructor and the Knob enum share one order, so an index means the same
 * knob in all three.
 */
#include "UI/Layout/FXPerformSection.h"

#include "Plugin/PluginProcessor.h"

namespace Verod::UI::Layout
{
namespace
{
struct KnobSpec
{
    const char* text;
    const char* tooltip;
    PhraseParamSet::Parameter lock;
};

// The row order must follow the Knob enum, as rows are picked by index alone. The Mod knob is
// locked by the phrase parameter called Filter.
const std::array<KnobSpec, FXPerformSection::NumKnobs> k_knobs { {
    { "Delay", "Delay : Add a delay effect to the audio.", PhraseParamSet::Delay },
    { "Mod", "Modulation : Add a modulation effect to the audio.", PhraseParamSet::Filter },
    { "Reverb", "Reverb : Add a reverb effect to the audio.", PhraseParamSet::Reverb },
    { "Lo-Cut", "Lo Cut : Cut out frequencies below the set frequency level.", PhraseParamSet::LowCut },
    { "Hi-Cut", "Hi Cut : Cut out frequencies above the set frequency level.", PhraseParamSet::HighCut },
} };
} // namespace

FXPerformSection::FXPerformSection(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_lock(processor)
{
    using Verod::UI::Components::VerodRotarySlider2;
    // The low cut is the global high-pass and the high cut the global low-pass.
    const std::array<const ParameterManager::ParamData*, NumKnobs> params { &processor.getDelayMixParam(),
                                                                             &processor.getModMixParam(),
                                                                             &processor.getReverbMixParam(),
                                                                             &processor.getHiPassParam(),
                                                                             &processor.getLoPassParam() };
    for (size_t i = 0; i < m_knobs.size(); ++i)
        m_knobs[i] = std::make_unique<VerodRotarySlider2>(k_knobs[i].text, *params[i], processor.getParameterManager(), false);
    for (size_t i = 0; i < m_knobs.size(); ++i)
    {
        m_knobs[i]->setType(VerodRotarySlider2::Type::Plain);
        m_knobs[i]->setTooltip(k_knobs[i].tooltip);
        addAndMakeVisible(*m_knobs[i]);
    }
    // The lock is handed raw pointers, while m_knobs keeps the ownership. m_lock is declared after
    // m_knobs, so it is destroyed before them.
    for (size_t i = 0; i < m_knobs.size(); ++i)
        m_lock.registerModulatedControl(m_knobs[i].get(), k_knobs[i].lock);
}

FXPerformSection::~FXPerformSection() = default;

bool FXPerformSection::hitTest(int x, int y)
{
    // At a height of 151, rows 0 to 120 take clicks and rows 121 to 150 do not. The jmin keeps the
    // trim from exceeding a height below 30.
    return getLocalBounds().withTrimmedBottom(juce::jmin(30, getHeight())).contains(x, y);
}

void FXPerformSection::resized()
{
    // Left edges fall at 51, 147, 243, 339 and 435, leaving 21 points between knobs.
    for (size_t i = 0; i < m_knobs.size(); ++i)
        m_knobs[i]->setBounds(51 + 96 * static_cast<int>(i), 15, 75, 80);
}
} // namespace Verod::UI::Layout
