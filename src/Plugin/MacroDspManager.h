#pragma once

#include "DSP/Base/VerodDspBase.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Verod::Core::Macro
{

// The fixed chain behind the four macro knobs: effect modules run in the order they were added,
// and each macro has one function that applies its value to whichever modules it concerns.
// The handler is itself an effect, so the audio block runs the whole chain with one process call.
// Modules are added and callbacks registered before audio starts; everything else runs on the
// audio thread (or in the preparation, which never overlaps it). Nothing here locks.
class MacroDspHandler : public MixableEffectBase
{
public:
    using MacroCallback = std::function<void(VerodDspBase*, float)>;

    MacroDspHandler() = default;
    ~MacroDspHandler() override;

    void setValueForMacro(int macroId, float value) const;
    void addDspModule(std::unique_ptr<VerodDspBase> dspModule);
    void setCallbackForMacro(int macroId, MacroCallback callback);
    void removeModules();
    void resetModules();

    size_t getNumModules() const noexcept { return m_dspModules.size(); }
    VerodDspBase* getModule(size_t index) const noexcept { return m_dspModules[index].get(); }

protected:
    void initialize(const juce::dsp::ProcessSpec& spec) override;
    void processBuffer(juce::AudioBuffer<float>& buffer) override;
    void processBufferDry(juce::AudioBuffer<float>&) override {}

private:
    std::vector<std::unique_ptr<VerodDspBase>> m_dspModules;
    std::unordered_map<int, MacroCallback> m_macroCallbacks;
};

} // namespace Verod::Core::Macro
