/*
 * Fills a handler with six effect modules in series, each at fixed settings. Every module passes
 * through addMacroModule, which creates it, prepares it, applies its settings and only then gives
 * it to the handler, so a failure on the way costs that module alone. The order of the calls in
 * build is the order of the sound.
 */
#include "Plugin/MacroChain.h"

#include "Core/Error.h"
#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Doubler/VerodDoubler.h"
#include "DSP/Reverb/VerodReverb.h"
#include "DSP/Saturation/VerodSaturation.h"
#include "DSP/Speaker/VerodSpeaker.h"

#include <exception>
#include <memory>
#include <new>
#include <utility>

namespace Verod::Plugin::MacroChain
{

namespace
{
// Starts with a space because it is joined directly to the module's name, both in the message
// below and in the call to prepareOrBypass.
constexpr const char* k_ofTheMacroChain = " of the macro chain";

// Builds a module of the macro chain: make() creates it, configure() sets it once it is prepared.
// A module that cannot be built or get its memory is left out, and the rest of the chain plays.
template <typename Make, typename Configure>
void addMacroModule(Verod::Core::Macro::MacroDspHandler& handler, const juce::dsp::ProcessSpec& spec,
                    const juce::Identifier& type, Make make, Configure configure) noexcept
{
    // Borrows the identifier's own text without copying it, so name must not be kept beyond the
    // life of type.
    const char* name = type.getCharPointer().getAddress();
    const auto leaveOut = [name](const char* reason) noexcept
    {
        Verod::Core::Error() << "The " << name << k_ofTheMacroChain << " cannot be built (" << reason
                             << "): the chain plays without it";
    };
    // Creating, configuring and adding happen inside the try because the function is noexcept: an
    // exception leaving it would end the program.
    try
    {
        auto module = make();
        // On false the module is destroyed with its unique_ptr and the handler never sees it.
        // Later modules then move up: without the bit crusher, the speaker sits at index 1 of
        // getModule instead of 2.
        if (!module->prepareOrBypass(spec, name, k_ofTheMacroChain))
            return;
        configure(*module);
        // Ownership passes last, so the handler does not hold a module that is still without its
        // settings.
        handler.addDspModule(std::move(module));
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc is itself a std::exception, so its handler has to come first to be reached.
        leaveOut("out of memory");
    }
    catch (const std::exception& error)
    {
        leaveOut(error.what());
    }
}
} // namespace

void build(Verod::Core::Macro::MacroDspHandler& handler, const juce::dsp::ProcessSpec& spec)
{
    // addDspModule only appends, so without this a second build would put twelve modules in the
    // chain. It destroys the old modules, so pointers taken from getModule end here. The macro
    // callbacks stay registered, but their values are not applied again: the new modules start
    // from the settings below.
    handler.removeModules();

    addMacroModule(handler, spec, VerodSaturation::k_type, [] { return std::make_unique<VerodSaturation>(); },
                   [](VerodSaturation& saturation)
    {
        saturation.setMode(1);
        saturation.setInputGain(3.6f);
        saturation.setOutputGain(2.2f);
        saturation.setDrive(43.4f);
        saturation.setFeedback(0.0f);
        saturation.setFrequency(20.0f);
        saturation.setDynamics(0.0f);
        saturation.setTone(66.2f);
    });

    addMacroModule(handler, spec, VerodBitCrusher::k_type, [] { return std::make_unique<VerodBitCrusher>(); },
                   [](VerodBitCrusher& crusher)
    {
        crusher.setInputGain(0.0f);
        crusher.setOutputGain(0.0f);
        crusher.setSampleRate(23500.0f);
        crusher.setWash(0.0f);
        crusher.setDynamics(0.0f);
        crusher.setTone(50.0f);
    });

    addMacroModule(handler, spec, VerodSpeaker::k_type, [] { return std::make_unique<VerodSpeaker>(); },
                   [](VerodSpeaker& speaker)
    {
        speaker.setInputGain(0.0f);
        speaker.setOutputGain(6.0f);
        speaker.setMode(0);
        speaker.setSize(18.7f);
        speaker.setMicDepth(15.8f);
        speaker.setAge(0.0f);
        speaker.setTone(11.7f);
    });

    // Ahead of the delay, so the echoes repeat the widened sound.
    addMacroModule(handler, spec, VerodDoubler::k_type, [] { return std::make_unique<VerodDoubler>(); },
                   [](VerodDoubler& doubler)
    {
        doubler.setInputGain(0.0f);
        doubler.setOutputGain(0.0f);
        doubler.setWidth(100.0f);
        doubler.setDelay(18.7f);
        doubler.setDetune(40.2f);
        doubler.setPan(0.0f);
        doubler.setHpFreq(20.0f);
    });

    // Never synced, its times fixed below: the millisecond range is all it can play.
    addMacroModule(handler, spec, VerodDelay::k_type,
                   []
                   {
                       // The limit is set while creating the module, not with the other settings,
                       // because those come only after prepareOrBypass has run.
                       auto delay = std::make_unique<VerodDelay>();
                       delay->setLongestEchoSeconds(VerodDelay::k_longestTimeSeconds);
                       return delay;
                   },
                   [](VerodDelay& delay)
    {
        delay.setInputGain(0.0f);
        delay.setOutputGain(2.8f);
        delay.setMode(0);
        delay.setLTime(53.4f);
        delay.setRTime(100.0f);
        delay.setFeedback(66.1f);
        delay.setLoCut(20.0f);
        delay.setHiCut(8900.0f);
        delay.setDuckPct(0.0f);
        delay.setIsSynced(false);
    });

    // Last in the series, so the echoes of the delay get reverb too.
    addMacroModule(handler, spec, VerodReverb::k_type, [] { return std::make_unique<VerodReverb>(); },
                   [](VerodReverb& reverb)
    {
        reverb.setInputGain(-1.1f);
        reverb.setOutputGain(0.0f);
        reverb.setMode(0);
        reverb.setLength(100.0f);
        reverb.setSize(100.0f);
        reverb.setLoFreq(31.0f);
        reverb.setHiFreq(4500.0f);
        reverb.setPreDelay(0.0f);
        reverb.setDuck(0.0f);
    });
}

} // namespace Verod::Plugin::MacroChain
