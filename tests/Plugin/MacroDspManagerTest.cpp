/*
 * Checks a handler that owns a chain of DSP modules, runs audio through them and passes macro
 * values to them by callback. Three probes write each call into one shared log and double the
 * block, so both the order and the in-place processing show in the results. The last test checks
 * that broken preconditions end the process.
 */
#include "Plugin/MacroDspManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Verod::Core::Macro::MacroDspHandler;

// Records the order in which modules process and the values the macros hand them.
class ProbeModule : public VerodDspBase
{
public:
    // The log is held by reference and must outlive the module; the fixture declares it before the
    // handler for that reason.
    ProbeModule(juce::Identifier type, std::vector<std::string>& log) : m_type(type), m_log(log) {}
    juce::Identifier getType() const override { return m_type; }
    void reset() override { m_log.push_back("reset " + m_type.toString().toStdString()); }
    // Starts at a value no test sends, so an untouched probe can be told from one that was set.
    float lastValue = -1.0f;

protected:
    void doEffect(juce::AudioBuffer<float>& buffer) override
    {
        m_log.push_back("process " + m_type.toString().toStdString());
        buffer.applyGain(2.0f);
    }

private:
    juce::Identifier m_type;
    std::vector<std::string>& m_log;
};

class MacroDspHandlerTest : public ::testing::Test
{
protected:
    void addProbes()
    {
        for (const char* type : { "A", "B", "C" })
        {
            auto module = std::make_unique<ProbeModule>(type, log);
            // The raw pointer is taken before ownership moves to the handler, and is valid only
            // until the handler drops its modules.
            probes.push_back(module.get());
            handler.addDspModule(std::move(module));
        }
    }

    std::vector<std::string> log;
    std::vector<ProbeModule*> probes;
    MacroDspHandler handler;
};

TEST_F(MacroDspHandlerTest, ModulesProcessInTheOrderAdded)
{
    addProbes();
    const juce::dsp::ProcessSpec spec { 48000.0, 64, 2 };
    handler.prepare(spec);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    buffer.setSample(0, 10, 0.25f);
    // Drops whatever preparing logged, so only the processing calls are compared.
    log.clear();

    handler.process(buffer.getArrayOfWritePointers(), 2, 64);

    EXPECT_EQ(log, (std::vector<std::string> { "process A", "process B", "process C" }));
    // Each probe doubles the block: the chain ran in place, module after module.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 2.0f);
}

TEST_F(MacroDspHandlerTest, MacroValueReachesEveryModuleItsCallbackChooses)
{
    addProbes();
    // Runs once per module with the macro's value; skipping B leaves its -1 in place.
    handler.setCallbackForMacro(0, [](VerodDspBase* module, float value)
    {
        if (module->getType() != juce::Identifier("B"))
            static_cast<ProbeModule*>(module)->lastValue = value;
    });

    handler.setValueForMacro(0, 42.0f);

    EXPECT_FLOAT_EQ(probes[0]->lastValue, 42.0f);
    EXPECT_FLOAT_EQ(probes[1]->lastValue, -1.0f);
    EXPECT_FLOAT_EQ(probes[2]->lastValue, 42.0f);
}

TEST_F(MacroDspHandlerTest, ResetAndRemoveActOnAllModules)
{
    addProbes();
    handler.resetModules();
    EXPECT_EQ(log, (std::vector<std::string> { "reset A", "reset B", "reset C" }));

    handler.removeModules();
    EXPECT_EQ(handler.getNumModules(), 0u);
}

using MacroDspHandlerDeathTest = MacroDspHandlerTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// is for.
TEST_F(MacroDspHandlerDeathTest, BrokenInvariantsEndTheProcess)
{
    EXPECT_DEATH(handler.setValueForMacro(7, 1.0f), "m_macroCallbacks.count\\(macroId\\) == 1");
    EXPECT_DEATH(handler.addDspModule(nullptr), "Assertion `dspModule`");
    // An empty callback still occupies macro 1, so registering it a second time breaks the rule
    // that each macro is set once.
    handler.setCallbackForMacro(1, {});
    EXPECT_DEATH(handler.setCallbackForMacro(1, {}), "m_macroCallbacks.count\\(macroId\\) == 0");
}
} // namespace
