// Renders a MIDI file offline through the whole instrument, block by block, into a WAV file.
//
//   verod-render --midi IN.mid --out OUT.wav [--bank FILE.sbe] [--key D:major] [--bpm 120]
//                [--rate 48000] [--block 512] [--preset FILE] [--data-dir DIR]
// (--help lists the options and their defaults.)
//
// Without --data-dir the application-data folder is a fresh temporary one, so nothing of the
// user's own banks, presets or preferences is read or changed.

#include "Plugin/PluginProcessor.h"
#include "common/CommandLine.h"
#include "common/OfflinePlayHead.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

namespace
{
// What parse hands to render. A file equal to the empty juce::File() means that its option was not
// given, which is how render tests for it; an empty key leaves the processor's key as it is.
struct Options
{
    juce::File midi, out, bank, preset, dataDir;
    std::optional<Verod::Core::Music::Key> key;
    double bpm = 120.0, rate = 48000.0;
    int block = 512;
};

// Thrown for bad arguments or files; main prints it as one line. Unwinding lets the processor
// stop its threads before the program ends.
[[noreturn]] void fail(const juce::String& message)
{
    throw std::runtime_error(message.toStdString());
}

// Relative names count from the current folder, and an absolute path comes back unchanged. Paths
// are resolved here, during parsing, before render changes HOME.
juce::File fileArgument(const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(text);
}

// Splits the text at the first colon: "F#:minor" gives root "F#", found as 6, and scale "minor".
// Without a colon the scale is empty, so the result is nullopt. The scale may be in any case, but
// the root must match the table exactly: "f#" and spellings such as "Cb" or "E#" are refused.
std::optional<Verod::Core::Music::Key> parseKey(const juce::String& text)
{
    static const std::map<juce::String, int> roots { { "C", 0 },  { "C#", 1 }, { "Db", 1 },  { "D", 2 },  { "D#", 3 },
                                                     { "Eb", 3 }, { "E", 4 },  { "F", 5 },   { "F#", 6 }, { "Gb", 6 },
                                                     { "G", 7 },  { "G#", 8 }, { "Ab", 8 },  { "A", 9 },  { "A#", 10 },
                                                     { "Bb", 10 }, { "B", 11 } };
    const auto root = text.upToFirstOccurrenceOf(":", false, false).trim();
    const auto scale = text.fromFirstOccurrenceOf(":", false, false).trim().toLowerCase();
    const auto found = roots.find(root);
    if (found == roots.end() || (scale != "major" && scale != "minor"))
        return std::nullopt;
    // The table's semitone number is cast directly, so NoteName has to count its values in
    // semitones up from C.
    const auto name = static_cast<Verod::Core::Music::NoteName>(found->second);
    return scale == "major" ? Verod::Core::Music::Key(name, Verod::Core::Music::MajorScale)
                            : Verod::Core::Music::Key(name, Verod::Core::Music::MinorScale);
}

// The ranges in the help texts for rate and block are enforced separately in parse, so a change to
// either has to be made in both places.
CommandLine commandLine()
{
    CommandLine line("verod-render", "Renders a MIDI file offline through the whole instrument, block by block, into a\n"
                                     "24-bit stereo WAV file; prints the CPU time as a multiple of real time and the\n"
                                     "worst block.");
    line.addRequiredOption("--midi", "IN.mid", "the MIDI file to play");
    line.addRequiredOption("--out", "OUT.wav", "the WAV file to write");
    line.addOption("--bank", "FILE.sbe", "a bank to copy into the data folder and play", "", "the data folder's bank");
    line.addOption("--key", "ROOT:SCALE", "the key to play in, e.g. D:major or F#:minor", "", "C:major");
    line.addOption("--bpm", "BPM", "the host's tempo", "120");
    line.addOption("--rate", "HZ", "the sample rate, 8000 to 384000", "48000");
    line.addOption("--block", "FRAMES", "the block size, 16 to 16384", "512");
    line.addOption("--preset", "FILE", "a preset or host state to load before playing", "", "none");
    line.addOption("--data-dir", "DIR", "the application-data folder to use", "", "a fresh temporary folder");
    return line;
}

// Returns the exit status when the tool stops here.
std::optional<int> parse(int argc, char** argv, Options& options)
{
    CommandLine line = commandLine();
    if (const auto stop = line.parse(argc, argv))
        return stop;
    options.midi = fileArgument(line.value("--midi"));
    options.out = fileArgument(line.value("--out"));
    // Only options that were given are stored; the others keep the empty file that render looks
    // for.
    for (const auto& [flag, file] : {std::pair {"--bank", &options.bank}, std::pair {"--preset", &options.preset},
                                     std::pair {"--data-dir", &options.dataDir}})
        if (line.given(flag))
            *file = fileArgument(line.value(flag));
    if (line.given("--key"))
    {
        options.key = parseKey(line.value("--key"));
        if (!options.key)
            return line.refuse("bad key '" + line.value("--key") + "' (expected e.g. D:major or F#:minor)");
    }
    for (const char* flag : {"--bpm", "--rate", "--block"})
    {
        const juce::String value(line.value(flag));
        // Allowing only digits and points refuses signs, exponents and blanks, so "-5" and "1e5"
        // stop here. The comparison with zero then catches texts such as "0" or ".".
        if (!value.containsOnly("0123456789.") || value.getDoubleValue() <= 0.0)
            return line.refuse("bad number '" + line.value(flag) + "' for " + flag);
    }
    options.bpm = juce::String(line.value("--bpm")).getDoubleValue();
    options.rate = juce::String(line.value("--rate")).getDoubleValue();
    // The integer conversion drops a fraction, so "512.9" becomes 512; the range check below sees
    // the converted number.
    options.block = juce::String(line.value("--block")).getIntValue();
    if (options.rate < 8000.0 || options.rate > 384000.0)
        return line.refuse("rate must lie between 8000 and 384000");
    if (options.block < 16 || options.block > 16384)
        return line.refuse("block must lie between 16 and 16384");
    return std::nullopt;
}

// Merges all tracks into one sequence ordered by time in seconds. The conversion comes before the
// merge because it applies the file's own tempo events across its tracks. Those tempos alone
// decide when notes play; --bpm only reaches the play head.
juce::MidiMessageSequence readMidi(const juce::File& file)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (!stream.openedOk() || !midiFile.readFrom(stream))
        fail("cannot read MIDI file " + file.getFullPathName());
    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence all;
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        all.addSequence(*midiFile.getTrack(track), 0.0);
    // Note-ons are paired with their note-offs only now, since the pairing works on the merged
    // list.
    all.updateMatchedPairs();
    return all;
}

// Every key has settled: its voice is ready, or it could not be built and stays silent.
bool keysSettled(Verod::Plugin::PluginAudioProcessor& processor)
{
    for (size_t key = 0; key < 14; ++key)
    {
        // Keys are counted from 0 here and translated to MIDI notes by the processor;
        // reportFailedKeys prints them counted from 1.
        const auto binding = processor.getSampler().getKeyBinding(processor.getMidiNoteFromSampleKeyIndex(key));
        if (binding.Status == Verod::Core::Sampler::Sampler::KeyStatus::Pending)
            return false;
    }
    return true;
}

// Names on stderr the samples of the keys whose voices could not be built.
void reportFailedKeys(Verod::Plugin::PluginAudioProcessor& processor)
{
    auto& manager = processor.getSampleBankManager();
    const auto bank = manager.getSampleBank(manager.getActiveSampleBankId());
    for (size_t key = 0; key < 14; ++key)
    {
        const auto binding = processor.getSampler().getKeyBinding(processor.getMidiNoteFromSampleKeyIndex(key));
        if (binding.Status != Verod::Core::Sampler::Sampler::KeyStatus::Failed)
            continue;
        std::string name = "sample " + std::to_string(binding.SampleId);
        // The name falls back to the sample number when there is no bank or the bank lacks the
        // sample. The count comes first because at() throws for a missing id.
        if (bank != nullptr && bank->getSamples().count(binding.SampleId) != 0)
        {
            const auto& record = bank->getSamples().at(binding.SampleId)->getRecord();
            name = "\"" + record.Name + "\" (" + record.Audio + ")";
        }
        std::cerr << "verod-render: key " << key + 1 << " is silent: " << name << " cannot be played" << std::endl;
    }
}
} // namespace

// Checks the input files before any folder is made, sets up the data folder, starts the processor,
// waits for its keys and then renders. Every failure leaves through fail, so the cleanup rests on
// destructors, and the order of the declarations decides the order of teardown: the processor goes
// before the JUCE initialiser, and both go before the folders.
int render(const Options& options)
{
    if (!options.midi.existsAsFile())
        fail("no MIDI file " + options.midi.getFullPathName());
    if (options.bank != juce::File() && !options.bank.existsAsFile())
        fail("no bank file " + options.bank.getFullPathName());
    if (options.preset != juce::File() && !options.preset.existsAsFile())
        fail("no preset file " + options.preset.getFullPathName());
    const auto sequence = readMidi(options.midi);
    // Allocated before the voices take what memory there is: a key that cannot get its voice
    // renders silent, and the render still has its buffers.
    const double lastEvent = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    // Two seconds are added for the sound to die away after the last event. If that event lies at
    // 1 s, a rate of 48000 gives 144000 frames; a file without events still gives 96000.
    const auto totalSamples = static_cast<juce::int64>((lastEvent + 2.0) * options.rate);
    juce::AudioBuffer<float> block(2, options.block);

    // The processor finds its folders below the user's configuration folder.
    struct TemporaryFolder
    {
        juce::File folder = juce::File::createTempFile("verod-render");
        ~TemporaryFolder() { folder.deleteRecursively(); }
    };
    // Stays empty when --data-dir is given, so a folder chosen by the user is never deleted here.
    std::optional<TemporaryFolder> temporary;
    if (options.dataDir == juce::File())
        temporary.emplace();
    // The framework puts the application-data folder at HOME/.config, so HOME points at a
    // folder of ours whose ".config" is the chosen data folder.
    const auto home = juce::File::createTempFile("verod-render-home");
    // Declared after the temporary folder and so destroyed before it. deleteRecursively does not
    // follow symbolic links by default: it removes the .config link and leaves the data folder
    // behind it alone.
    struct HomeRemover
    {
        juce::File folder;
        ~HomeRemover() { folder.deleteRecursively(); }
    } homeRemover { home };
    const auto dataRoot = temporary ? temporary->folder : options.dataDir;
    // createSymbolicLink is called on the target and takes the link's path as its argument, so
    // this makes home/.config point to dataRoot.
    if (!dataRoot.createDirectory() || !home.createDirectory()
        || !dataRoot.createSymbolicLink(home.getChildFile(".config"), true))
        fail("cannot set up the data folder " + dataRoot.getFullPathName());
    // Has to come before the first question for the data folder, which is the bank copy below, or
    // the path would still lead to the user's own folder.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        // Keeps the message manager alive for the whole block; the dispatch loops below depend on
        // it.
        juce::ScopedJuceInitialiser_GUI juce;
        if (options.bank != juce::File())
        {
            // The bank is copied before the processor is constructed, so it is already in the
            // folder when the processor starts. With --data-dir the copy remains there after the
            // run.
            const auto kits = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
            kits.createDirectory();
            if (!options.bank.copyFileTo(kits.getChildFile(options.bank.getFileName())))
                fail("cannot copy the bank into " + kits.getFullPathName());
        }

        Verod::Plugin::PluginAudioProcessor processor;
        if (processor.getSampleIds().empty())
            fail("no bank to play: pass --bank FILE.sbe or a --data-dir whose bank folder holds one");
        if (options.preset != juce::File())
        {
            juce::MemoryBlock bytes;
            if (!options.preset.loadFileAsData(bytes)
                || !processor.loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())))
                fail("not a preset of this instrument: " + options.preset.getFullPathName());
        }
        // Applied after the preset, so the command line has the last word on the key.
        if (options.key)
            processor.setSamplerKey(*options.key);

        Verod::Tools::OfflinePlayHead playHead(options.bpm, options.rate);
        // The play head and the offline flag are set before prepareToPlay, so both are already in
        // place during preparation.
        processor.setPlayHead(&playHead);
        processor.setNonRealtime(true);
        processor.prepareToPlay(options.rate, options.block);

        // Runs the message loop in steps of 10 ms until no key is pending, because completions
        // arrive on this thread and sleeping would hold them up. The limit counts the steps, not a
        // clock. Failed keys count as settled, so they do not stop the render.
        for (int waited = 0; !keysSettled(processor); waited += 10)
        {
            if (waited > 60000)
                fail("the keys were not bound within 60 s");
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        reportFailedKeys(processor);
        // Completions of the last bindings queue the keys' parameters for the first block.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

        // Each block goes to the file as it is rendered: a long render holds no copy of itself.
        options.out.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream(options.out.createOutputStream());
        // The writer owns the stream only if it was created. Until the release below, the
        // unique_ptr still holds the stream, so a failure here closes it, while a success must
        // release it to avoid deleting it twice.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            stream != nullptr ? wav.createWriterFor(stream.get(), options.rate, 2, 24, {}, 0) : nullptr);
        if (writer == nullptr)
            fail("cannot write " + options.out.getFullPathName());
        stream.release();
        juce::MidiBuffer midi;
        int nextEvent = 0;
        double cpuSeconds = 0.0, worstShare = 0.0;
        // The playing time of one full block, in seconds: 512 frames at 48000 last about 10.67 ms,
        // so a block that takes 2.67 ms has a share of about 0.25.
        const double budget = options.block / options.rate;

        for (juce::int64 start = 0; start < totalSamples; start += options.block)
        {
            // The last block holds what is left: 144000 frames in blocks of 512 make 281 full
            // blocks and one of 128.
            const int n = static_cast<int>(std::min<juce::int64>(options.block, totalSamples - start));
            // The last argument avoids reallocation, so a shorter final block reuses the memory
            // obtained before the voices were built.
            block.setSize(2, n, false, false, true);
            midi.clear();
            // Takes the events that fall before the end of this block. It relies on the sequence
            // being sorted, since it stops at the first later event and nextEvent never goes back.
            // An event at 0.5 s and 48000 lies at frame 24000, so in the block starting at 23552
            // it gets offset 448.
            while (nextEvent < sequence.getNumEvents())
            {
                const auto& message = sequence.getEventPointer(nextEvent)->message;
                const auto at = static_cast<juce::int64>(message.getTimeStamp() * options.rate);
                if (at >= start + n)
                    break;
                // Meta events such as tempo or track names are not for the instrument, but they
                // are still stepped over, or the loop would stay on them.
                if (!message.isMetaEvent())
                    midi.addEvent(message, static_cast<int>(std::max<juce::int64>(0, at - start)));
                ++nextEvent;
            }
            // Measures elapsed time around processBlock alone; writing the file and dispatching
            // messages are not counted.
            const auto before = std::chrono::steady_clock::now();
            processor.processBlock(block, midi);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            cpuSeconds += seconds;
            worstShare = std::max(worstShare, seconds / budget);
            // Moves on only after the block is processed, so the processor sees the position of
            // the block's first frame.
            playHead.advance(n);
            if (!writer->writeFromAudioSampleBuffer(block, 0, n))
                fail("cannot write " + options.out.getFullPathName());
            // Completions and reorder notices reach the message thread as they would live.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
        }
        // playHead is declared after the processor and destroyed before it, so the processor must
        // let go of the pointer first.
        processor.setPlayHead(nullptr);
        // Destroying the writer completes the WAV header and closes the file, so the file is
        // finished before the summary is printed.
        writer.reset();

        const double audioSeconds = static_cast<double>(totalSamples) / options.rate;
        // The first figure is processing time divided by audio length: 3 s spent on 12 s of audio
        // prints 0.25.
        std::cout << "rendered " << audioSeconds << " s to " << options.out.getFullPathName() << "\n"
                  << "cpu time " << cpuSeconds / audioSeconds << " x real time; worst block " << worstShare * 100.0
                  << " % of its " << budget * 1000.0 << " ms budget" << std::endl;
    }
    return 0;
}

int main(int argc, char** argv)
{
    Options options;
    if (const auto stop = parse(argc, argv, options))
        return *stop;
    // When the handler runs, unwinding has already destroyed the locals of render, so the
    // processor has stopped and the temporary folders have been removed before the message is
    // printed.
    try
    {
        return render(options);
    }
    catch (const std::exception& error)
    {
        std::cerr << "verod-render: " << error.what() << std::endl;
        return 1;
    }
}
