// verod-stretch IN.wav OUT.wav [--stretch S] [--semitones P] [--formant F] [--engine-version V]
// Renders a file through the engine so it can be listened to or measured from outside. Prints
// nothing on success; any failure is one line on standard error and a non-zero exit.

#include "Core/Sample/FiniteSample.h"
#include "OfflineStretch.h"
#include "WavFile.h"
#include "common/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>

namespace
{
struct Arguments
{
    std::string input;
    std::string output;
    OfflineStretch::Settings settings;
};

std::optional<double> parseNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

CommandLine commandLine()
{
    CommandLine line("verod-stretch", "Renders a WAV file through one instance of the time-stretch and pitch-shift engine,\n"
                                      "the way a voice of the instrument drives it. Prints nothing on success.");
    line.addArgument("IN.wav", "the WAV file to read: integer PCM of 8 to 32 bits or float");
    line.addArgument("OUT.wav", "the WAV file to write: 24-bit PCM, or float for a float input (may be IN.wav)");
    line.addOption("--stretch", "S", "output duration / input duration, above 0", "1");
    line.addOption("--semitones", "P", "pitch shift in semitones, may be fractional", "0");
    line.addOption("--formant", "F", "formant-shift factor, above 0; 1 shifts none", "1");
    line.addOption("--engine-version", "V", "0 the full core, 1 the phase-vocoder core, 2 the mobile core", "0");
    return line;
}

// Returns the exit status when the tool stops here.
std::optional<int> parse(int argc, char** argv, Arguments& arguments)
{
    CommandLine line = commandLine();
    if (const auto stop = line.parse(argc, argv))
        return stop;
    arguments.input = line.argument(0);
    arguments.output = line.argument(1);
    for (const char* option : {"--stretch", "--semitones", "--formant"})
        if (!parseNumber(line.value(option)))
            return line.refuse(std::string(option) + " needs a number, not \"" + line.value(option) + "\"");
    arguments.settings.stretch = *parseNumber(line.value("--stretch"));
    arguments.settings.semitones = *parseNumber(line.value("--semitones"));
    arguments.settings.formant = *parseNumber(line.value("--formant"));
    const auto version = parseNumber(line.value("--engine-version"));
    if (!version || *version != std::floor(*version) || *version < 0.0 || *version > 2.0)
        return line.refuse("--engine-version needs 0, 1 or 2");
    arguments.settings.engineVersion = static_cast<int>(*version);
    if (arguments.settings.stretch <= 0.0 || arguments.settings.formant <= 0.0)
        return line.refuse("stretch and formant factors must be positive");
    return std::nullopt;
}

// The input as the instrument takes decoded audio: non-finite samples become silence and the rest
// is clipped.
void makeFiniteAndBounded(float* row, std::size_t frames)
{
    std::transform(row, row + frames, row, Verod::Core::Sample::finiteAndBounded);
}

int fail(const std::string& message)
{
    std::cerr << "verod-stretch: " << message << std::endl;
    return 1;
}
} // namespace

namespace
{
int run(int argc, char** argv)
{
    Arguments arguments;
    if (const auto stop = parse(argc, argv, arguments))
        return *stop;
    std::string error;

    WavFile::Reader reader;
    if (!reader.open(arguments.input, error))
        return fail(error);

    std::error_code ignored;
    if (std::filesystem::equivalent(arguments.input, arguments.output, ignored))
    {
        // Writing over the input: it is read whole before the output replaces it.
        WavFile::Audio input;
        if (!WavFile::read(arguments.input, input, error))
            return fail(error);
        for (auto& channel : input.channels)
            makeFiniteAndBounded(channel.data(), channel.size());
        WavFile::Audio output;
        output.sampleRate = input.sampleRate;
        output.floatingPoint = input.floatingPoint;
        if (OfflineStretch::render(input.channels, static_cast<float>(input.sampleRate), arguments.settings,
                                   output.channels, error)
            != 0)
            return fail(error);
        if (!WavFile::write(arguments.output, output, error))
            return fail(error);
        return 0;
    }

    // The file goes through in pieces: the input is decoded as the engine asks for it and the
    // output encoded as it arrives.
    WavFile::Writer writer;
    bool opened = false;
    OfflineStretch::Stream stream;
    stream.channels = reader.channels();
    stream.frames = static_cast<std::int64_t>(reader.frames());
    stream.read = [&](std::int64_t, int count, float* const* rows) {
        if (!reader.read(rows, static_cast<std::size_t>(count)))
            return false;
        for (int c = 0; c < reader.channels(); ++c)
            makeFiniteAndBounded(rows[c], static_cast<std::size_t>(count));
        return true;
    };
    stream.begin = [&](std::int64_t outputFrames, std::string& reason) {
        opened = writer.open(arguments.output, reader.channels(), static_cast<std::size_t>(outputFrames),
                             reader.sampleRate(), reader.floatingPoint(), reason);
        return opened;
    };
    stream.write = [&](const float* const* rows, int count) {
        writer.write(rows, static_cast<std::size_t>(count));
        return true;
    };
    // Memory can run out once the output is open; caught here, the file is still removed below.
    bool rendered = false;
    try
    {
        rendered = OfflineStretch::render(stream, static_cast<float>(reader.sampleRate()), arguments.settings, error) == 0;
    }
    catch (const std::bad_alloc&)
    {
        error = "out of memory";
    }
    if (rendered && writer.close(error))
        return 0;
    if (opened)
    {
        // No half-written file is left behind.
        std::string ignoredClose;
        writer.close(ignoredClose);
        std::filesystem::remove(arguments.output, ignored);
    }
    return fail(error);
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        return fail("out of memory");
    }
}
