#include "Plugin/MacroDspManager.h"

#include "Core/Error.h"

namespace Verod::Core::Macro
{

MacroDspHandler::~MacroDspHandler()
{
    m_macroCallbacks.clear();
    removeModules();
}

void MacroDspHandler::setValueForMacro(int macroId, float value) const
{
    CORE_ASSERT(m_macroCallbacks.count(macroId) == 1);
    const auto& callback = m_macroCallbacks.at(macroId);
    if (!callback)
        return;
    for (const auto& module : m_dspModules)
        if (module != nullptr)
            callback(module.get(), value);
}

void MacroDspHandler::addDspModule(std::unique_ptr<VerodDspBase> dspModule)
{
    CORE_ASSERT(dspModule);
    m_dspModules.push_back(std::move(dspModule));
}

void MacroDspHandler::setCallbackForMacro(int macroId, MacroCallback callback)
{
    CORE_ASSERT(m_macroCallbacks.count(macroId) == 0);
    m_macroCallbacks.emplace(macroId, std::move(callback));
}

void MacroDspHandler::removeModules()
{
    // Last to first, the reverse of the order they were built in.
    while (!m_dspModules.empty())
        m_dspModules.pop_back();
}

void MacroDspHandler::resetModules()
{
    // A bypassed module may hold half its buffers, and plays nothing that a reset would clear.
    for (const auto& module : m_dspModules)
        if (module != nullptr && !module->isBypassedForFailedPrepare())
            module->reset();
}

void MacroDspHandler::initialize(const juce::dsp::ProcessSpec& spec)
{
    // A module that cannot get its memory leaves the rest of the chain playing.
    for (const auto& module : m_dspModules)
        if (module != nullptr)
            module->prepareOrBypass(spec, module->getType().getCharPointer().getAddress(), " of the macro chain");
}

void MacroDspHandler::processBuffer(juce::AudioBuffer<float>& buffer)
{
    for (const auto& module : m_dspModules)
        if (module != nullptr)
            module->process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

} // namespace Verod::Core::Macro
