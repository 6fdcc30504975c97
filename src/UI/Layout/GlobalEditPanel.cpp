/*
 * Shows the global cut filter, three rotary knobs and four macro sliders, and disables a filter
 * handle while the playing phrase drives that cut. Phrase callbacks set m_pending, and so do
 * parameter changes that arrive off the message thread. The ticker calls flushPending, which
 * clears the flag and has evaluateLock read the current state afresh. Listeners are added in the
 * constructor and removed in the destructor over the same phrases.
 */
#include "UI/Layout/GlobalEditPanel.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

namespace Verod::UI::Components
{
namespace
{
// The constructor and destructor both loop to this count, so each parameter listener that is added
// is also removed.
constexpr int k_numPhrases = 5;
constexpr int k_numMacros = 4;

const char* const k_macroTooltips[k_numMacros] {
    "Warmer : Add smooth, warm saturation to the audio.",
    "Speaker : Run the audio through a speaker emulation.",
    "Doubler : Add stereo width to the audio by doubling it.",
    "Ethereal : Add a long, dreamy reverb tail to the audio.",
};

const juce::Rectangle<int> k_macroBounds[k_numMacros] {
    { 234, 21, 94, 78 }, { 310, 21, 94, 78 }, { 234, 97, 94, 78 }, { 310, 97, 94, 78 }
};
} // namespace

GlobalEditPanel::GlobalEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String name)
    : juce::Component(name),
      m_processor(processor),
      m_filter("Global Filter", processor.getHiPassParam(), processor.getLoPassParam(), processor.getParameterManager())
{
    auto& manager = m_processor.getParameterManager();

    m_title.setText(name, juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, Verod::UI::Stylesheet::FX_EDIT_LABEL_COLOUR);
    m_title.setFont(Verod::UI::Stylesheet::getNexaHeavy().withHeight(16.0f));
    m_title.setJustificationType(juce::Justification::left);
    addAndMakeVisible(m_title);

    struct KnobSpec
    {
        const ParameterManager::ParamData& param;
        const char* tooltip;
    };
    const KnobSpec knobs[] {
        { m_processor.getToneParam(), "Tone : Control the tonal balance of the wet signal." },
        { m_processor.getGlobalDryParam(), "Dry : Adjust the level of the dry signal." },
        { m_processor.getGlobalWetParam(), "Wet : Adjust the level of the wet signal." },
    };
    for (const auto& spec : knobs)
    {
        auto* knob = new VerodRotarySlider2(spec.param.name, spec.param, manager, true);
        knob->setTooltip(spec.tooltip);
        addAndMakeVisible(knob);
        m_knobs.add(knob);
    }

    // The index picks the parameter, the icon, the tooltip and, in resized, the bounds, so these
    // orders must agree.
    for (int index = 0; index < k_numMacros; ++index)
    {
        const auto& param = m_processor.getMacroParamForIndex(index);
        auto* macro = new VerodIconSlider(static_cast<VerodIconSlider::Icon>(index), param.name);
        addAndMakeVisible(macro);
        m_macros.add(macro);
        macro->setTooltip(k_macroTooltips[index]);
        // The attachment refers to the slider without owning it and brings it to the parameter's
        // present value when it is created.
        m_macroAttachments.add(
            new juce::AudioProcessorValueTreeState::SliderAttachment(manager.getAPVTS(), param.id, *macro));
    }

    m_filter.setTooltip("Lo-Cut/Hi-Cut : Cut out frequencies outside of the set frequency range.");
    addAndMakeVisible(m_filter);

    m_processor.getPhrasePlayer().addListener(this);
    // The cut parameters of each phrase are watched, not just those of the playing one, so the
    // listeners need no change when another phrase starts.
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
    {
        const auto& set = m_processor.getPhraseParameterSet(phrase);
        manager.addParameterListener(set.getParam(PhraseParamSet::Parameter::HighCut).id, this);
        manager.addParameterListener(set.getParam(PhraseParamSet::Parameter::LowCut).id, this);
    }
    // A phrase may already be sounding when the panel is built, and its start would then bring no
    // callback here.
    evaluateLock();
    m_ticker.start();
}

GlobalEditPanel::~GlobalEditPanel()
{
    // The ticker and the listeners go before the controls, so nothing asks for an evaluation while
    // the panel is being taken apart.
    m_ticker.stop();
    m_processor.getPhrasePlayer().removeListener(this);
    auto& manager = m_processor.getParameterManager();
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
    {
        const auto& set = m_processor.getPhraseParameterSet(phrase);
        manager.removeParameterListener(set.getParam(PhraseParamSet::Parameter::HighCut).id, this);
        manager.removeParameterListener(set.getParam(PhraseParamSet::Parameter::LowCut).id, this);
    }
    // The attachments go before the knobs they drive.
    m_macroAttachments.clear();
    m_macros.clear();
    m_knobs.clear();
}

void GlobalEditPanel::paint(juce::Graphics&)
{
}

void GlobalEditPanel::resized()
{
    m_title.setBounds(27, 16, 75, 24);
    m_filter.setBounds(1, 50, 255, 34);
    // The knobs start at x 17, 91 and 165, in the order tone, dry, wet.
    for (int index = 0; index < m_knobs.size(); ++index)
        m_knobs[index]->setBounds(17 + 74 * index, 89, 70, 76);
    for (int index = 0; index < m_macros.size(); ++index)
        m_macros[index]->setBounds(k_macroBounds[index]);
}

void GlobalEditPanel::flushPending()
{
    // The exchange reads and clears the flag in one step, before the evaluation. A callback that
    // arrives during evaluateLock sets it again for the next tick, and several callbacks between
    // two ticks cost one evaluation.
    if (m_pending.exchange(false))
        evaluateLock();
}

void GlobalEditPanel::evaluateLock()
{
    const int playing = m_processor.getPhrasePlayer().getPhraseIndexPlaying();
    // A negative index means that no phrase is playing, so both handles are given back to the
    // user.
    if (playing < 0)
    {
        m_filter.setHiEnabled(true);
        m_filter.setLoEnabled(true);
        return;
    }
    const auto& manager = m_processor.getParameterManager();
    const auto& set = m_processor.getPhraseParameterSet(playing);
    const float highCut = manager.getValue(set.getParam(PhraseParamSet::Parameter::HighCut).id);
    const float lowCut = manager.getValue(set.getParam(PhraseParamSet::Parameter::LowCut).id);
    // The phrase parameters act as switches, with 0.5 as the threshold. With highCut at 1 and
    // lowCut at 0, the high handle is disabled and the low one stays enabled.
    m_filter.setHiEnabled(! (highCut > 0.5f));
    m_filter.setLoEnabled(! (lowCut > 0.5f));
}

void GlobalEditPanel::phraseStarted(int)
{
    // The phrase index is not kept, because evaluateLock asks the player which phrase is playing
    // by then.
    m_pending = true;
}

void GlobalEditPanel::phraseEnded(int)
{
    m_pending = true;
}

void GlobalEditPanel::parameterChanged(const juce::String&, float)
{
    // The id and value are ignored, since evaluateLock reads both cuts again. Components may be
    // touched directly only on the message thread, hence the flag otherwise.
    if (juce::MessageManager::existsAndIsCurrentThread())
        evaluateLock();
    else
        m_pending = true;
}
} // namespace Verod::UI::Components
