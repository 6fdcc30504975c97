#pragma once

#include "Parameters/DspParamSet.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/PhraseParamSet.h"
#include "Parameters/SampleParamSet.h"
#include "Plugin/EffectSlots.h"
#include "Plugin/MacroDspManager.h"
#include "Plugin/OutputStage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>

namespace Verod::Plugin
{

// Every parameter of the instrument: the three effect sets, the six global controls, the
// nineteen parameters of each key, the parameters of each phrase and the four macros, with the
// links between them. It owns the sets and the global and macro records the editor reads, and
// the identifiers the modulation bridge points to.
//
// Threads: declare runs once on the message thread while the processor is built; the callbacks
// it installs run wherever the parameter manager runs them.
class ParameterLayout
{
public:
    enum GlobalParam
    {
        LoPass = 0,
        HiPass,
        Tone,
        Dry,
        Wet,
        Output
    };

    using SampleSets = std::unordered_map<size_t, std::unique_ptr<SampleParamSet>>;
    using PhraseSets = std::array<std::unique_ptr<PhraseParamSet>, 5>;

    // Where the declared parameters land when they change.
    struct Targets
    {
        EffectSlots& effects;
        OutputStage& outputStage;
        Verod::Core::Macro::MacroDspHandler& macroHandler;
        std::function<void(int parameter, size_t keyIndex, float value)> applySampleParameter;
        std::function<void(int parameter, int phraseIndex, float value)> applyPhraseParameter;
    };

    // Registers every parameter with the manager under the processor's state tree. Once.
    void declare(juce::AudioProcessor& processor, ParameterManager& manager, Targets targets);

    const SampleSets& getSampleParameterSets() const noexcept { return m_sampleKeyParameters; }
    const PhraseSets& getPhraseParameterSets() const noexcept { return m_phraseParameters; }
    SampleParamSet& getSampleParameterSet(size_t keyIndex) const { return *m_sampleKeyParameters.at(keyIndex); }
    PhraseParamSet& getPhraseParameterSet(int phraseIndex) const
    {
        return *m_phraseParameters[static_cast<size_t>(phraseIndex)];
    }
    // The set of the delay, reverb or modulation effect; nullptr for any other type.
    DspParamSet* getDspParameterSet(juce::Identifier type) const;
    const ParameterManager::ParamData& getMacroParam(int index) const;
    const std::array<ParameterManager::ParamData, 4>& getMacroParams() const noexcept { return m_macroParams; }
    const ParameterManager::ParamData& getGlobalParam(GlobalParam param) const { return m_globalParams[param]; }
    const ParameterManager::ParamData& getDelayMixParam() const { return m_delayParameters->m_mix; }
    const ParameterManager::ParamData& getReverbMixParam() const { return m_reverbParameters->m_mix; }
    const ParameterManager::ParamData& getModMixParam() const { return m_modulationParameters->m_mix; }

    // The identifiers of the five parameters the phrase LFOs move, in the modulation bridge's order.
    std::array<const juce::String*, 5> getModulatedIds() const noexcept
    {
        return { &m_reverbMixId, &m_delayMixId, &m_modulationMixId, &m_hiPassId, &m_loPassId };
    }

private:
    void appendEffectParameters(juce::Array<ParameterManager::ParamData>& list, ParameterManager& manager,
                                EffectSlots& effects);
    void appendGlobalParameters(juce::Array<ParameterManager::ParamData>& list, ParameterManager& manager,
                                OutputStage& outputStage);
    void appendSampleParameters(juce::Array<ParameterManager::ParamData>& list, ParameterManager& manager);
    void appendPhraseParameters(juce::Array<ParameterManager::ParamData>& list);
    void appendMacroParameters(juce::Array<ParameterManager::ParamData>& list,
                               Verod::Core::Macro::MacroDspHandler& macroHandler);

    std::function<void(int, size_t, float)> m_applySampleParameter;
    std::function<void(int, int, float)> m_applyPhraseParameter;

    SampleSets m_sampleKeyParameters;
    PhraseSets m_phraseParameters;
    std::unique_ptr<DspParamSet> m_delayParameters;
    std::unique_ptr<DspParamSet> m_reverbParameters;
    std::unique_ptr<DspParamSet> m_modulationParameters;
    std::array<ParameterManager::ParamData, 6> m_globalParams;
    std::array<ParameterManager::ParamData, 4> m_macroParams;

    // Identifiers the audio thread passes to the parameter manager; built once so the block
    // never builds a string.
    juce::String m_delayMixId { "Delay_mix" }, m_reverbMixId { "Reverb_mix" }, m_modulationMixId { "Modulation_mix" };
    juce::String m_loPassId { "global_lo_pass" }, m_hiPassId { "global_hi_pass" };
};

} // namespace Verod::Plugin
