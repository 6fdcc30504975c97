/*
 * Declares the plugin's parameters and ties each to what it controls. declare collects
 * descriptions from the effect sets, the globals, the sample keys, the phrases and the macros into
 * one list, adds the links between related parameters by id, and then hands the list to the
 * manager. From then on a change travels through the callback stored in its description to the
 * output stage, the macro handler or one of the two functions given in the targets. Those
 * callbacks hold references to these objects and to this layout, which must therefore outlive
 * them.
 */
#include "Plugin/ParameterLayout.h"

#include "Core/Error.h"
#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "Plugin/Constants.h"
#include "Parameters/DelayParamSet.h"
#include "Parameters/ModulationParamSet.h"
#include "Parameters/ReverbParamSet.h"

#include <cmath>
#include <utility>

namespace Verod::Plugin
{

namespace
{
const juce::Identifier k_stateType { "verod_state" };
// Compared with getType() in the macro callbacks below: they must equal the modules' own
// identifiers, or a macro passes its module over without a sign.
const juce::Identifier k_saturationType { "Saturation" };
const juce::Identifier k_bitCrusherType { "Bitcrusher" };
const juce::Identifier k_speakerType { "Speaker" };
const juce::Identifier k_doublerType { "Doubler" };

juce::String frequencyText(float value, int)
{
    // Below 1000 the fraction is cut off, so 999.9 reads 999Hz; 1500 reads 1.5kHz.
    if (value < 1000.0f)
        return juce::String(static_cast<int>(value)) + "Hz";
    return juce::String(value * 0.001f, 1) + "kHz";
}

juce::String roundedPercentText(float value, int)
{
    // Rounds to the nearest whole number: 12.4 reads 12% and 12.5 reads 13%.
    return juce::String(static_cast<int>(std::round(value))) + "%";
}

juce::String percentText(float value, int)
{
    return juce::String(value) + "%";
}

juce::String decibelText(float value, int)
{
    // The same threshold at which OutputStage::setOutputDecibels drops to silence; change both
    // together, or the text and the sound disagree.
    if (value <= -59.9f)
        return "-inf";
    return juce::String(value, 1) + "dB";
}

// Fills the fields the plain float parameters share. Callers add label, text function and callback
// to the result before it goes into the list, because the list takes a copy.
ParameterManager::ParamData floatParam(const juce::String& name, const juce::String& id,
                                       juce::NormalisableRange<float> range, float defaultValue)
{
    ParameterManager::ParamData data;
    data.type = ParameterManager::ParamData::Float;
    data.name = name;
    data.id = id;
    data.range = range;
    data.defaultValue = defaultValue;
    return data;
}
} // namespace

void ParameterLayout::declare(juce::AudioProcessor& processor, ParameterManager& manager, Targets targets)
{
    // Kept as members because the sample and phrase callbacks reach them through this object
    // whenever a value changes.
    m_applySampleParameter = std::move(targets.applySampleParameter);
    m_applyPhraseParameter = std::move(targets.applyPhraseParameter);

    // The order of these calls is the order in which the manager receives the parameters.
    juce::Array<ParameterManager::ParamData> list;
    appendEffectParameters(list, manager, targets.effects);
    appendGlobalParameters(list, manager, targets.outputStage);
    appendSampleParameters(list, manager);
    appendPhraseParameters(list);
    appendMacroParameters(list, targets.macroHandler);
    manager.addParams(list, processor, k_stateType.toString(), nullptr);
}

void ParameterLayout::appendEffectParameters(juce::Array<ParameterManager::ParamData>& list, ParameterManager& manager,
                                             EffectSlots& effects)
{
    using Link = ParameterManager::LinkInfo;
    // Copies the descriptions into the list; the set itself stays a member, where
    // getDspParameterSet finds it.
    auto append = [&list](DspParamSet& set)
    {
        for (const auto* param : set.getParams())
            list.add(*param);
    };

    m_delayParameters = std::make_unique<DelayParamSet>("Delay", effects.getProcessorForType(EffectSlots::k_delayType));
    append(*m_delayParameters);
    // The gap is in normalised units, so it is the same stretch of knob travel anywhere in a
    // skewed range: a low cut at 0.45 goes with a high cut from 0.55 upwards.
    manager.addLink(Link("delay_lo_cut", "delay_hi_cut", {}, Link::MinGap, Link::Normalised, 0.1f));
    // Free and synced times are separate parameters, so each pair needs its own link; both name
    // delay_lr_lock.
    manager.addLink(Link("delay_l_time", "delay_r_time", "delay_lr_lock", Link::Copy, Link::Plain, 0.0f));
    manager.addLink(Link("delay_sync_l", "delay_sync_r", "delay_lr_lock", Link::Copy, Link::Plain, 0.0f));

    m_reverbParameters = std::make_unique<ReverbParamSet>("Reverb", effects.getProcessorForType(EffectSlots::k_reverbType));
    append(*m_reverbParameters);
    manager.addLink(Link("reverb_lo", "reverb_hi", {}, Link::MinGap, Link::Normalised, 0.1f));

    m_modulationParameters = std::make_unique<ModulationParamSet>("Modulation", effects.getProcessorForType(EffectSlots::k_modulationType));
    append(*m_modulationParameters);
}

void ParameterLayout::appendGlobalParameters(juce::Array<ParameterManager::ParamData>& list, ParameterManager& manager,
                                             OutputStage& outputStage)
{
    using Data = ParameterManager::ParamData;

    auto& loPass = m_globalParams[LoPass];
    // The default is the top of the range and that of the high-pass below is the bottom, so at
    // their defaults the two filters take away the least.
    loPass = floatParam("Global Lo Pass", m_loPassId, Data::generateFrequencyRange(20.0f, 20000.0f, 0.01f, 1.0f), 20000.0f);
    loPass.floatToText = frequencyText;
    loPass.callback = [&outputStage](float value) { outputStage.setLoPassCutoff(value); };

    auto& hiPass = m_globalParams[HiPass];
    hiPass = floatParam("Global Hi Pass", m_hiPassId, Data::generateFrequencyRange(20.0f, 20000.0f, 0.0f, 0.99f), 20.0f);
    hiPass.floatToText = frequencyText;
    hiPass.callback = [&outputStage](float value) { outputStage.setHiPassCutoff(value); };

    auto& tone = m_globalParams[Tone];
    tone = floatParam("Tone", "tone", { -100.0f, 100.0f, 0.1f, 1.0f }, 0.0f);
    tone.floatToText = roundedPercentText;
    tone.callback = [&outputStage](float value) { outputStage.setTone(value); };

    auto& dry = m_globalParams[Dry];
    // Dry and wet both start at 50, which OutputStage turns into a gain of 0.5 each: where the
    // effects leave the sound unchanged, the two halves add up to its original level.
    dry = floatParam("Dry", "dry", { 0.0f, 100.0f, 0.1f, 1.0f }, 50.0f);
    dry.floatToText = percentText;
    dry.callback = [&outputStage](float value) { outputStage.setDryPercent(value); };

    auto& wet = m_globalParams[Wet];
    wet = floatParam("Wet", "wet", { 0.0f, 100.0f, 0.1f, 1.0f }, 50.0f);
    wet.floatToText = percentText;
    wet.callback = [&outputStage](float value) { outputStage.setWetPercent(value); };

    // Skewed so that -12 dB sits in the middle of the knob.
    auto& output = m_globalParams[Output];
    // The skew is about 1.71. At the knob's middle JUCE computes 0.5 to the power 1 / 1.71, about
    // 0.667, and -60 + 0.667 * 72 is -12.
    output = floatParam("Output", "output_vol",
                        { -60.0f, 12.0f, 0.1f, static_cast<float>(std::log(0.5) / std::log(48.0 / 72.0)) }, 0.0f);
    output.label = "dB";
    output.floatToText = decibelText;
    output.callback = [&outputStage](float value) { outputStage.setOutputDecibels(value); };

    // Copied only now that every field is set; a later change to a member would not reach the
    // list.
    for (const auto& param : m_globalParams)
        list.add(param);

    using Link = ParameterManager::LinkInfo;
    // Through this link one filter can move the other. ModulationBridge allows for that when it
    // restores values at a phrase end, and OutputStage reads the high-pass after the low-pass
    // because of it.
    manager.addLink(Link(m_hiPassId, m_loPassId, {}, Link::MinGap, Link::Normalised, 0.01f));
}

void ParameterLayout::appendSampleParameters(juce::Array<ParameterManager::ParamData>& list, ParameterManager& manager)
{
    using Link = ParameterManager::LinkInfo;
    for (size_t keyIndex = 0; keyIndex < static_cast<size_t>(Constants::NUM_PLAYABLE_SAMPLES); ++keyIndex)
    {
        auto set = std::make_unique<SampleParamSet>(static_cast<int>(keyIndex));
        // The number and the key are captured by value, so every callback keeps its own pair and
        // one function can serve all keys.
        for (int p = 0; p < SampleParamSet::NUM_PARAMETERS; ++p)
            set->setParameterCallback(static_cast<SampleParamSet::Parameter>(p),
                                      [this, p, keyIndex](float value) { m_applySampleParameter(p, keyIndex, value); });
        for (const auto& param : set->getParams())
            list.add(param);

        // The ids must match those SampleParamSet gives its parameters, such as sampleStart_3 for
        // key 3. A gap of 0 lets start and end meet.
        const auto index = juce::String(static_cast<int>(keyIndex));
        manager.addLink(Link("sampleStart_" + index, "sampleEnd_" + index, {}, Link::MinGap, Link::Normalised, 0.0f));
        // Moved last, since the set is read until here and the local pointer is empty afterwards.
        m_sampleKeyParameters[keyIndex] = std::move(set);
    }
}

void ParameterLayout::appendPhraseParameters(juce::Array<ParameterManager::ParamData>& list)
{
    // The array's size decides how many phrases are declared. The pattern is that of the sample
    // keys, but without links.
    for (size_t phrase = 0; phrase < m_phraseParameters.size(); ++phrase)
    {
        auto set = std::make_unique<PhraseParamSet>(static_cast<int>(phrase));
        for (int p = 0; p < PhraseParamSet::NUM_PARAMETERS; ++p)
            set->setParameterCallback(static_cast<PhraseParamSet::Parameter>(p),
                                      [this, p, phrase](float value)
                                      { m_applyPhraseParameter(p, static_cast<int>(phrase), value); });
        for (const auto& param : set->getParams())
            list.add(param);
        m_phraseParameters[phrase] = std::move(set);
    }
}

void ParameterLayout::appendMacroParameters(juce::Array<ParameterManager::ParamData>& list,
                                            Verod::Core::Macro::MacroDspHandler& macroHandler)
{
    // The position in this list is the macro's number: it forms the id (macro_0 for the first) and
    // selects the callback set below, so reordering the names would put them on the wrong knobs.
    const std::array<const char*, 4> names { "Warmer", "Speaker", "Doubler", "Ethereal" };
    for (int i = 0; i < 4; ++i)
    {
        auto& macro = m_macroParams[static_cast<size_t>(i)];
        macro = floatParam(names[static_cast<size_t>(i)], "macro_" + juce::String(i), { 0.0f, 100.0f, 0.1f, 1.0f }, 0.0f);
        macro.label = "%";
        macro.callback = [&macroHandler, i](float value) { macroHandler.setValueForMacro(i, value); };
        list.add(macro);
    }

    // Each macro sets the mix (and the Warmer also the bit depth) of the modules it names.
    macroHandler.setCallbackForMacro(0, [](VerodDspBase* module, float value)
    {
        // The handler offers modules of several kinds, so each callback picks its own and ignores
        // the rest. The crusher is found by a cast because setBits needs its concrete class.
        if (module->getType() == k_saturationType)
            module->setMix(static_cast<double>(value));
        else if (auto* crusher = dynamic_cast<VerodBitCrusher*>(module))
            crusher->setBits(value);
    });
    macroHandler.setCallbackForMacro(1, [](VerodDspBase* module, float value)
    {
        const auto type = module->getType();
        // The crusher's mix is set here and its bits by macro 0, so the two knobs share the module
        // without overwriting each other.
        if (type == k_speakerType || type == k_bitCrusherType)
            module->setMix(static_cast<double>(value));
    });
    macroHandler.setCallbackForMacro(2, [](VerodDspBase* module, float value)
    {
        if (module->getType() == k_doublerType)
            module->setMix(static_cast<double>(value));
    });
    macroHandler.setCallbackForMacro(3, [](VerodDspBase* module, float value)
    {
        const auto type = module->getType();
        // Sets the mix on the module directly, not by way of the reverb and delay parameters.
        if (type == EffectSlots::k_reverbType || type == EffectSlots::k_delayType)
            module->setMix(static_cast<double>(value));
    });
}

// Gives null for a type without a parameter set, and for the three known types until declare has
// run. The layout keeps ownership.
DspParamSet* ParameterLayout::getDspParameterSet(juce::Identifier type) const
{
    if (type == EffectSlots::k_delayType)
        return m_delayParameters.get();
    if (type == EffectSlots::k_reverbType)
        return m_reverbParameters.get();
    if (type == EffectSlots::k_modulationType)
        return m_modulationParameters.get();
    return nullptr;
}

const ParameterManager::ParamData& ParameterLayout::getMacroParam(int index) const
{
    // The sign is tested first, since a negative index would turn into a huge one in the cast.
    CORE_ASSERT(index >= 0 && static_cast<size_t>(index) < m_macroParams.size());
    return m_macroParams[static_cast<size_t>(index)];
}

} // namespace Verod::Plugin
