// Runs the built verod-stretch program as a person would and checks what it leaves behind.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Drives the command-line tool through the shell and judges it by its exit code, its two output
// streams and the files in a scratch folder. SetUp gives each test an empty folder; the test
// writes generated WAV files into it, builds an argument string from quoted paths and options, and
// hands that to run, which waits for the tool and returns an Outcome. Output files are then
// reopened with JUCE's readers or compared byte for byte. Runs within a test share the folder, so
// a later one finds, and may replace, what an earlier one left.
struct Outcome
{
    int exitCode;
    std::string out;
    std::string err;
};

// A missing file reads as an empty string, so callers cannot tell it from a file that is there but
// empty.
std::string slurp(const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString().toStdString() : std::string();
}

class VerodStretchTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name under the temp directory; nothing is on disk
        // until createDirectory makes a folder of it.
        m_folder = juce::File::createTempFile("verod-stretch-test");
        ASSERT_TRUE(m_folder.createDirectory());
    }
    void TearDown() override { m_folder.deleteRecursively(); }

    juce::File file(const char* name) const { return m_folder.getChildFile(name); }

    // Arguments go into the shell command as they are, so paths in them must come quoted from
    // path(). std::system returns after the command ends, so both capture files are complete when
    // they are read. The redirections truncate them, which keeps text of an earlier run out of a
    // later Outcome.
    Outcome run(const std::string& arguments) const
    {
        const auto out = file("stdout.txt");
        const auto err = file("stderr.txt");
        std::ostringstream command;
        command << '"' << VEROD_STRETCH_TOOL << "\" " << arguments << " >\"" << out.getFullPathName().toStdString()
                << "\" 2>\"" << err.getFullPathName().toStdString() << '"';
        const int status = std::system(command.str().c_str());
        // WEXITSTATUS means something only after a normal exit; otherwise the code becomes -1,
        // which cannot be mistaken for the 0 of success.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    // Channel c holds a sine of amplitude 0.4 advancing 0.05 * (c + 1) radians a frame, so swapped
    // channels would show: at frame 10 channel 0 is 0.4 * sin(0.5), about 0.192, and channel 1 is
    // 0.4 * sin(1.0), about 0.337. The unity check in WritesTheStretchedFileSilently repeats this
    // formula, so change both together.
    void writeWav(const juce::File& target, int channels, int frames, int bits)
    {
        juce::AudioBuffer<float> buffer(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, 0.4f * std::sin(0.05f * static_cast<float>(i) * static_cast<float>(c + 1)));
        juce::WavAudioFormat wav;
        target.deleteFile(); // an output stream would append to an existing file
        auto stream = target.createOutputStream();
        ASSERT_NE(stream, nullptr);
        // The writer owns the stream only once createWriterFor has succeeded, so the release waits
        // for the null check: earlier it would leak on failure, and without it the stream would be
        // deleted twice. The writer's destructor, at the end of this function, finishes the file
        // before the tool opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), 44100.0, static_cast<unsigned>(channels), bits, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
    }

    // A mono 32-bit float file written byte by byte, so that any value reaches the tool as it is.
    void writeFloatWav(const juce::File& target, const std::vector<float>& samples) const
    {
        juce::MemoryOutputStream bytes;
        const auto dataBytes = static_cast<int>(samples.size() * sizeof(float));
        bytes.write("RIFF", 4);
        // The RIFF size counts what follows its own field: 4 bytes for WAVE, 24 for the format
        // chunk and 8 for the data header make 36. For 22050 samples dataBytes is 88200 and the
        // field holds 88236.
        bytes.writeInt(36 + dataBytes);
        bytes.write("WAVEfmt ", 8);
        bytes.writeInt(16);
        bytes.writeShort(3); // IEEE float
        bytes.writeShort(1);
        bytes.writeInt(44100);
        bytes.writeInt(44100 * 4);
        bytes.writeShort(4);
        bytes.writeShort(32);
        bytes.write("data", 4);
        bytes.writeInt(dataBytes);
        // Copies the bits of the floats without converting them, so a NaN stays a NaN. This counts
        // on a little-endian host, as WAV data is little-endian.
        bytes.write(samples.data(), static_cast<std::size_t>(dataBytes));
        ASSERT_TRUE(target.replaceWithData(bytes.getData(), bytes.getDataSize()));
    }

    std::string path(const char* name) const
    {
        std::ostringstream quoted;
        quoted << '"' << file(name).getFullPathName().toStdString() << '"';
        return quoted.str();
    }

    juce::File m_folder;
};
} // namespace

TEST_F(VerodStretchTool, WritesTheStretchedFileSilently)
{
    struct Case
    {
        int channels;
        int bits;
        const char* arguments;
        // Must repeat the --stretch given in arguments, as the expected length is computed from
        // it. A row with 1.0 here also goes through the sample comparison, so it must leave the
        // pitch alone too.
        double stretch;
    };
    for (const Case& c : {Case{2, 24, "--stretch 1.5 --semitones 3.5 --formant 1.1", 1.5},
                          Case{1, 32, "--semitones -7 --stretch 0.8", 0.8}, Case{2, 24, "--stretch 1 --semitones 0", 1.0},
                          // Every option left at its default: unity factors.
                          Case{2, 24, "", 1.0}, Case{1, 24, "--stretch 2", 2.0},
                          Case{2, 24, "--stretch 1.2 --semitones 2 --engine-version 2", 1.2}})
    {
        writeWav(file("in.wav"), c.channels, 44100, c.bits);
        const Outcome outcome = run(path("in.wav") + " " + path("out.wav") + " " + c.arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file("out.wav")));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(static_cast<int>(reader->numChannels), c.channels);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_EQ(static_cast<int>(reader->bitsPerSample), c.bits);
        // 44100 frames at 1.5 must give 66150 and at 0.8 give 35280. Rounding keeps a product that
        // lands a hair below the whole number from costing a frame.
        EXPECT_EQ(reader->lengthInSamples, std::llround(44100 * c.stretch));
        if (c.stretch == 1.0)
        {
            // Unity factors: the file comes back aligned and unchanged (to 24-bit resolution).
            juce::AudioBuffer<float> written(c.channels, 44100);
            // Every seventh frame is compared, 6300 a channel, and ASSERT stops at the first miss
            // instead of reporting thousands.
            reader->read(&written, 0, 44100, 0, true, true);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 44100; i += 7)
                    ASSERT_NEAR(written.getSample(ch, i), 0.4f * std::sin(0.05f * static_cast<float>(i) * static_cast<float>(ch + 1)), 1e-4f)
                        << "channel " << ch << " frame " << i;
        }
        reader.reset();
    }
}

TEST_F(VerodStretchTool, FailuresAreOneLineAndANonZeroExit)
{
    // This input is readable, so where it is used the refusal has to come from the options. Its
    // 4410 frames stretched by 1e6 would be 4.41e9 frames, about 13 GB at 3 bytes each, more than
    // the 32-bit sizes of a WAV header can express.
    writeWav(file("in.wav"), 1, 4410, 24);
    // Exists and has the right extension, so it has to be refused for its content, unlike
    // missing.wav, which is not there at all.
    file("notes.wav").replaceWithText("this is not audio\n");
    for (const std::string& arguments :
         {std::string(""), path("in.wav") + " " + path("out.wav") + " --stretch",
          path("in.wav") + " " + path("out.wav") + " --stretch abc --semitones 0",
          path("in.wav") + " " + path("out.wav") + " --stretch 0 --semitones 0",
          path("missing.wav") + " " + path("out.wav") + " --stretch 1 --semitones 0",
          path("notes.wav") + " " + path("out.wav") + " --stretch 1 --semitones 0",
          path("in.wav") + " " + path("out.wav") + " --stretch 0.01 --semitones -24",
          path("in.wav") + " " + path("out.wav") + " --stretch 1 --semitones 0 --engine-version 3",
          // Pitches the engine's buffers cannot hold, a stretch it would clamp, an output too long.
          path("in.wav") + " " + path("out.wav") + " --stretch 4 --semitones -64",
          path("in.wav") + " " + path("out.wav") + " --stretch 4 --semitones -70 --engine-version 1",
          path("in.wav") + " " + path("out.wav") + " --stretch 1 --semitones 400",
          path("in.wav") + " " + path("out.wav") + " --stretch 1 --semitones 0 --formant 1e20",
          path("in.wav") + " " + path("out.wav") + " --stretch 500 --semitones 0",
          path("in.wav") + " " + path("out.wav") + " --stretch 1e6 --semitones 0"})
    {
        const Outcome outcome = run(arguments);
        EXPECT_NE(outcome.exitCode, 0) << arguments;
        EXPECT_EQ(outcome.out, "") << arguments;
        // Has to stop the test before the next check: on an empty string find gives npos and
        // size() - 1 wraps round to the same value, so silence would pass as one line.
        ASSERT_FALSE(outcome.err.empty()) << arguments;
        // The first newline must also be the last character, which means one terminated line:
        // "bad\n" has size 4 and its newline at 3.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << arguments << ": " << outcome.err;
    }
}

TEST_F(VerodStretchTool, OverwritesItsInputAndLeavesTheOutputAloneWhenRefused)
{
    writeWav(file("in.wav"), 2, 22050, 24);
    const std::string settings = " --stretch 1.2 --semitones 2";
    // This run supplies the reference bytes for both halves of the test. Comparing whole files
    // works only while equal input and settings give identical output, so nothing that varies by
    // run or by file name may enter the WAV.
    ASSERT_EQ(run(path("in.wav") + " " + path("out.wav") + settings).exitCode, 0);
    juce::MemoryBlock expected;
    ASSERT_TRUE(file("out.wav").loadFileAsData(expected));

    // The same file as input and output: the input is read before the output replaces it.
    ASSERT_TRUE(file("in.wav").copyFileTo(file("same.wav")));
    const Outcome inPlace = run(path("same.wav") + " " + path("same.wav") + settings);
    EXPECT_EQ(inPlace.exitCode, 0) << inPlace.err;
    juce::MemoryBlock overwritten;
    ASSERT_TRUE(file("same.wav").loadFileAsData(overwritten));
    EXPECT_TRUE(overwritten == expected);

    // Settings the engine refuses: an earlier output stays as it was.
    const Outcome refused = run(path("in.wav") + " " + path("out.wav") + " --stretch 1 --semitones 400");
    EXPECT_NE(refused.exitCode, 0);
    // out.wav was last written by the first run, so equal bytes show that the refused run neither
    // truncated nor replaced it.
    juce::MemoryBlock kept;
    ASSERT_TRUE(file("out.wav").loadFileAsData(kept));
    EXPECT_TRUE(kept == expected);
}

// A float file may hold anything: the tool takes a non-finite sample as silence and clips a huge
// one, as the instrument does with decoded audio, so the output is that of the cleaned file, and
// finite, on every engine.
TEST_F(VerodStretchTool, TakesBrokenSamplesAsTheInstrumentDoes)
{
    struct Case
    {
        const char* label;
        float value;
        float asPlayed; // what the instrument makes of it
    };
    // Both huge values are finite floats, below the limit of about 3.4e38, so they test the
    // clipping to 8 with the sign kept, while NaN tests the replacement by silence.
    const Case cases[] = {{"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {"-1.75e38", -1.75e38f, -8.0f},
                          {"1.68e22", 1.68e22f, 8.0f}};
    for (int version = 0; version <= 2; ++version)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.label << ", engine version " << version);
            std::vector<float> samples(22050);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
            // The two files differ in this one frame, which has ordinary signal on both sides, so
            // any difference in the outputs comes from how the tool treats it.
            samples[5000] = c.value;
            writeFloatWav(file("broken.wav"), samples);
            samples[5000] = c.asPlayed;
            writeFloatWav(file("cleaned.wav"), samples);
            const std::string settings = " --stretch 1.3 --semitones 2 --engine-version " + std::to_string(version);
            const Outcome broken = run(path("broken.wav") + " " + path("broken-out.wav") + settings);
            ASSERT_EQ(broken.exitCode, 0) << broken.err;
            ASSERT_EQ(run(path("cleaned.wav") + " " + path("cleaned-out.wav") + settings).exitCode, 0);

            juce::MemoryBlock fromBroken, fromCleaned;
            ASSERT_TRUE(file("broken-out.wav").loadFileAsData(fromBroken));
            ASSERT_TRUE(file("cleaned-out.wav").loadFileAsData(fromCleaned));
            EXPECT_TRUE(fromBroken == fromCleaned);

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file("broken-out.wav")));
            ASSERT_NE(reader, nullptr);
            const int frames = static_cast<int>(reader->lengthInSamples);
            juce::AudioBuffer<float> written(1, frames);
            ASSERT_TRUE(reader->read(&written, 0, frames, 0, true, true));
            // Equal bytes alone would not rule out a NaN that both outputs share, so finiteness
            // needs its own pass.
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(std::isfinite(written.getSample(0, i))) << "frame " << i;
        }
}
