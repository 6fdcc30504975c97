// verod-stretch IN.wav OUT.wav --stretch S --semitones P [--formant F] [--engine-version V]
// Renders a file through the engine so it can be listened to or measured from outside. Prints
// nothing on success; any failure is one line on standard error and a non-zero exit.

#include "OfflineStretch.h"
#include "WavFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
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

constexpr const char* k_usage =
    "usage: verod-stretch IN.wav OUT.wav --stretch S --semitones P [--formant F] [--engine-version V]";

std::optional<double> parseNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool parse(int argc, char** argv, Arguments& arguments, std::string& error)
{
    bool haveStretch = false;
    bool haveSemitones = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        if (word == "--engine-version")
        {
            // The engine factory's version: 0 the full core, 1 the phase-vocoder core, 2 the mobile core.
            const auto value = i + 1 < argc ? parseNumber(argv[i + 1]) : std::nullopt;
            if (!value || *value != std::floor(*value) || *value < 0.0 || *value > 2.0)
            {
                error = "--engine-version needs 0, 1 or 2";
                return false;
            }
            arguments.settings.engineVersion = static_cast<int>(*value);
            ++i;
        }
        else if (word == "--stretch" || word == "--semitones" || word == "--formant")
        {
            if (i + 1 >= argc)
            {
                error = word + " needs a value";
                return false;
            }
            const auto value = parseNumber(argv[++i]);
            if (!value)
            {
                error = word + " needs a number, not \"" + std::string(argv[i]) + "\"";
                return false;
            }
            if (word == "--stretch")
            {
                arguments.settings.stretch = *value;
                haveStretch = true;
            }
            else if (word == "--semitones")
            {
                arguments.settings.semitones = *value;
                haveSemitones = true;
            }
            else
                arguments.settings.formant = *value;
        }
        else if (positional == 0)
        {
            arguments.input = word;
            ++positional;
        }
        else if (positional == 1)
        {
            arguments.output = word;
            ++positional;
        }
        else
        {
            error = "unexpected argument \"" + word + "\"";
            return false;
        }
    }
    if (positional != 2 || !haveStretch || !haveSemitones)
    {
        error = k_usage;
        return false;
    }
    if (arguments.settings.stretch <= 0.0 || arguments.settings.formant <= 0.0)
    {
        error = "stretch and formant factors must be positive";
        return false;
    }
    return true;
}

int fail(const std::string& message)
{
    std::cerr << "verod-stretch: " << message << std::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    std::string error;
    if (!parse(argc, argv, arguments, error))
        return fail(error);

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
        return reader.read(rows, static_cast<std::size_t>(count));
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
    const bool rendered = OfflineStretch::render(stream, static_cast<float>(reader.sampleRate()), arguments.settings, error) == 0;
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
