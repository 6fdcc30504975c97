// verod-stretch IN.wav OUT.wav --stretch S --semitones P [--formant F]
// Renders a file through the engine so it can be listened to or measured from outside. Prints
// nothing on success; any failure is one line on standard error and a non-zero exit.

#include "OfflineStretch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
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

constexpr const char* k_usage = "usage: verod-stretch IN.wav OUT.wav --stretch S --semitones P [--formant F]";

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
        if (word == "--stretch" || word == "--semitones" || word == "--formant")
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

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(arguments.input);
    if (!inputFile.existsAsFile())
        return fail("cannot read \"" + arguments.input + "\"");
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inputFile));
    if (reader == nullptr)
        return fail("\"" + arguments.input + "\" is not a readable audio file");
    const int channels = static_cast<int>(reader->numChannels);
    const juce::int64 length = reader->lengthInSamples;
    if (channels < 1 || length < 0 || length > (juce::int64(1) << 30))
        return fail("\"" + arguments.input + "\" has no usable audio");

    juce::AudioBuffer<float> buffer(channels, static_cast<int>(length));
    if (!reader->read(&buffer, 0, static_cast<int>(length), 0, true, true))
        return fail("cannot decode \"" + arguments.input + "\"");
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        input[static_cast<std::size_t>(c)].assign(buffer.getReadPointer(c), buffer.getReadPointer(c) + length);

    std::vector<std::vector<float>> output;
    if (OfflineStretch::render(input, static_cast<float>(reader->sampleRate), arguments.settings, output, error) != 0)
        return fail(error);

    const int outFrames = output.empty() ? 0 : static_cast<int>(output[0].size());
    juce::AudioBuffer<float> result(channels, outFrames);
    for (int c = 0; c < channels; ++c)
        result.copyFrom(c, 0, output[static_cast<std::size_t>(c)].data(), outFrames);

    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(arguments.output);
    outputFile.deleteFile();
    auto stream = outputFile.createOutputStream();
    if (stream == nullptr)
        return fail("cannot write \"" + arguments.output + "\"");
    juce::WavAudioFormat wav;
    const bool floatInput = reader->usesFloatingPointData;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), reader->sampleRate,
                                                                        static_cast<unsigned int>(channels),
                                                                        floatInput ? 32 : 24, {}, 0));
    if (writer == nullptr)
        return fail("cannot write \"" + arguments.output + "\" as WAV");
    stream.release();
    if (!writer->writeFromAudioSampleBuffer(result, 0, outFrames))
        return fail("cannot write \"" + arguments.output + "\"");
    return 0;
}
