// Writes the factory preset library: "Basic/-INIT-.cvlp" with every parameter at its default,
// and a few presets in three categories that show the phrases, the effect modes and the macros
// on the demo bank. Each preset is the state a processor gives after the preset's settings were
// made through the processor's own parameters and handlers, so every file is a valid state of
// this instrument by construction and the same bytes on every run.
//
//   make-factory-presets OUT_DIR

#include "Core/Phrase/Phrase.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "common/CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace
{
using Verod::Plugin::PluginAudioProcessor;
using Phrase = Verod::Core::Phrase::Phrase;
namespace Constants = Verod::Plugin::Constants;

constexpr int R = Phrase::k_rest;
constexpr int H = Phrase::k_hold;

[[noreturn]] void fail(const juce::String& message) { throw std::runtime_error(message.toStdString()); }

// Settings made through the processor, on a state that starts from the defaults.
class Editor
{
public:
    explicit Editor(PluginAudioProcessor& processor) : m_processor(processor) {}

    void set(const juce::String& id, float value) const { m_processor.getParameterManager().setValue(id, value, false); }
    void setPhrase(int phrase, PhraseParamSet::Parameter parameter, float value) const
    {
        set(m_processor.getPhraseParameterSet(phrase).getParam(parameter).id, value);
    }
    void setMacro(int index, float percent) const { set(m_processor.getMacroParamForIndex(index).id, percent); }

    // Turns an effect on in the given mode (an index into its mode names) at the given mix.
    void setEffect(const juce::Identifier& type, int mode, float mix) const
    {
        auto* effect = m_processor.getDspParameterSet(type);
        if (effect == nullptr)
            fail("no effect named " + type.toString());
        set(effect->m_power.id, 1.0f);
        set(effect->m_mix.id, mix);
        if (!effect->m_mode.choices.isEmpty())
            set(effect->m_mode.id, static_cast<float>(mode));
    }

    void setEffectOrder(const juce::StringArray& names) const
    {
        juce::Array<juce::var> order;
        for (const auto& name : names)
            order.add(name);
        m_processor.writeDspOrderArray(order);
    }

    // Steps name sample keys 0 to 13 (the white keys), or R for a rest and H for a hold.
    void setSteps(int phrase, const std::vector<int>& keys) const
    {
        auto& handler = m_processor.getPhraseStateHandler();
        for (int step = 0; step < static_cast<int>(keys.size()); ++step)
        {
            const int key = keys[static_cast<size_t>(step)];
            const int note = key < 0 ? key : m_processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(key));
            handler.setKeyStepMidiNote(phrase, step, note);
        }
        setPhrase(phrase, PhraseParamSet::Steps, static_cast<float>(keys.size() - 1));
    }

    // An LFO curve: the values at the two ends, then inner nodes as (position, value) pairs; the
    // curve of each node shapes the segment after it (0.5 is straight).
    struct Node
    {
        float position, value, curve;
    };
    void setCurve(int phrase, const juce::Identifier& lfo, PhraseParamSet::Parameter enable, Node start, Node end,
                  const std::vector<Node>& inner) const
    {
        auto& handler = m_processor.getPhraseStateHandler();
        // The two end nodes exist in every curve with the ids 0 and 1.
        if (!handler.setLfoNodeValues(lfo, phrase, 0, 0.0f, start.value, start.curve)
            || !handler.setLfoNodeValues(lfo, phrase, 1, 1.0f, end.value, end.curve))
            fail("no curve " + lfo.toString() + " in phrase " + juce::String(phrase));
        for (const auto& node : inner)
        {
            const int id = handler.addLfoNode(lfo, phrase, node.position, node.value);
            if (id < 0 || !handler.setLfoNodeValues(lfo, phrase, id, node.position, node.value, node.curve))
                fail("cannot add a node to " + lfo.toString());
        }
        setPhrase(phrase, enable, 1.0f);
    }

private:
    PluginAudioProcessor& m_processor;
};

struct FactoryPreset
{
    const char* path;
    std::function<void(const Editor&)> make;
};

// Phrase rates are choices: 4 is "1/16", 7 is "1/8", 10 is "1/4".
const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        { "Basic/-INIT-.cvlp", [](const Editor&) {} },
        { "Basic/Warm Double.cvlp",
          [](const Editor& e) {
              e.setMacro(0, 55.0f);
              e.setMacro(2, 40.0f);
              e.setSteps(0, { 0, H, 2, H, 4, H, 2, H });
              e.setPhrase(0, PhraseParamSet::RateQuantized, 7.0f);
          } },
        { "Phrases/Rising Arp.cvlp",
          [](const Editor& e) {
              e.setSteps(0, { 0, 2, 4, 7, 9, 7, 4, 2, 0, 2, 4, 7, 11, 9, 7, 4 });
              e.setPhrase(0, PhraseParamSet::RateQuantized, 4.0f);
              e.setEffect("Delay", 1, 35.0f);
              // The echoes grow through the phrase and fall back at its end.
              e.setCurve(0, Constants::DELAY_LFO_ID, PhraseParamSet::Delay, { 0, 0.0f, 0.7f }, { 1, 0.1f, 0.5f },
                         { { 0.8f, 0.9f, 0.3f } });
          } },
        { "Phrases/Falling Sigh.cvlp",
          [](const Editor& e) {
              e.setSteps(0, { 4, H, H, H, 2, H, H, H, 0, H, H, H, H, H, H, H });
              e.setPhrase(0, PhraseParamSet::RateQuantized, 7.0f);
              // The pitch bends down by the end while the level fades.
              e.setCurve(0, Constants::PITCH_LFO_ID, PhraseParamSet::Pitch, { 0, 0.5f, 0.5f }, { 1, 0.3f, 0.5f },
                         { { 0.6f, 0.5f, 0.2f } });
              e.setCurve(0, Constants::VOL_LFO_ID, PhraseParamSet::Volume, { 0, 1.0f, 0.6f }, { 1, 0.2f, 0.5f }, {});
              e.setMacro(3, 30.0f);
          } },
        { "Phrases/Gated Chop.cvlp",
          [](const Editor& e) {
              e.setSteps(0, { 3, R, 3, R, 5, 5, R, 3, R, 3, 7, R, 5, R, 3, R });
              e.setPhrase(0, PhraseParamSet::RateQuantized, 4.0f);
              e.setPhrase(0, PhraseParamSet::Loop, 1.0f);
              // The high cut opens over the first half and closes again.
              e.setCurve(0, Constants::HICUT_LFO_ID, PhraseParamSet::HighCut, { 0, 0.3f, 0.5f }, { 1, 0.3f, 0.5f },
                         { { 0.5f, 1.0f, 0.5f } });
          } },
        { "Spaces/Plate Echoes.cvlp",
          [](const Editor& e) {
              e.setEffect("Delay", 1, 30.0f);
              e.setEffect("Reverb", 1, 40.0f);
              e.setSteps(0, { 7, H, H, H, 9, H, H, H });
              e.setPhrase(0, PhraseParamSet::RateQuantized, 7.0f);
              e.setCurve(0, Constants::REVERB_LFO_ID, PhraseParamSet::Reverb, { 0, 0.2f, 0.5f }, { 1, 0.8f, 0.5f }, {});
          } },
        { "Spaces/Flanged Hall.cvlp",
          [](const Editor& e) {
              e.setEffect("Modulation", 2, 50.0f);
              e.setEffect("Reverb", 0, 45.0f);
              e.setEffectOrder({ "Modulation", "Reverb", "Delay" });
              e.setMacro(1, 25.0f);
              e.setMacro(3, 60.0f);
              e.setSteps(0, { 0, H, 4, H, 7, H, 11, H });
              e.setPhrase(0, PhraseParamSet::RateQuantized, 10.0f);
              e.setCurve(0, Constants::MOD_LFO_ID, PhraseParamSet::Filter, { 0, 0.0f, 0.5f }, { 1, 0.0f, 0.5f },
                         { { 0.5f, 1.0f, 0.5f } });
              // The flanger's peaks ride on the hall's: 3.5 dB down, the phrase peaks where the
              // other presets' do instead of at full scale.
              e.set("output_vol", -3.5f);
          } },
    };
    return presets;
}

void writePresets(const juce::File& outDir)
{
    PluginAudioProcessor processor;
    juce::MemoryBlock defaults;
    processor.getStateInformation(defaults);
    const Editor editor(processor);
    for (const auto& preset : factoryPresets())
    {
        if (!processor.loadStateInformation(defaults.getData(), static_cast<int>(defaults.getSize())))
            fail("the processor refused its own default state");
        preset.make(editor);
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        const auto file = outDir.getChildFile(preset.path);
        if (!file.getParentDirectory().createDirectory() || !file.replaceWithData(state.getData(), state.getSize()))
            fail("cannot write " + file.getFullPathName());
        std::cout << file.getFullPathName() << "\n";
    }
}

int run(const std::string& outDirName)
{
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(outDirName.c_str()));
    if (outDir.existsAsFile())
        fail(outDir.getFullPathName() + " is a file, not a folder");
    if (!outDir.createDirectory())
        fail("cannot create " + outDir.getFullPathName());

    // The processor reads and writes its folders below HOME: a fresh one keeps the user's
    // settings, banks and presets out of the defaults, and leaves nothing behind.
    const auto home = juce::File::createTempFile("verod-factory-home");
    struct HomeRemover
    {
        juce::File folder;
        ~HomeRemover() { folder.deleteRecursively(); }
    } homeRemover { home };
    if (!home.createDirectory())
        fail("cannot create " + home.getFullPathName());
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");

    juce::ScopedJuceInitialiser_GUI juce;
    writePresets(outDir);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    CommandLine line("make-factory-presets", "Writes the factory presets, each the state of a processor whose parameters and\n"
                                             "phrases were set through the processor itself; prints each file's path.");
    line.addArgument("OUT_DIR", "the folder to write them to (made if missing)");
    if (const auto stop = line.parse(argc, argv))
        return *stop;
    if (line.argument(0).empty())
        return line.refuse("OUT_DIR must not be empty");
    try
    {
        return run(line.argument(0));
    }
    catch (const std::exception& error)
    {
        std::cerr << "make-factory-presets: " << error.what() << std::endl;
        return 1;
    }
}
