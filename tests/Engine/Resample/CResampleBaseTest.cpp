/*
 * Exercises the sample-rate converter through its free functions, from creation to destruction,
 * with constants and sines whose converted form is known in advance. Converter ties an instance to
 * a scope, and convert() streams a long signal through it block by block in place, so filter
 * history carries over from call to call. Checks of level and frequency read the middle or the
 * later part of the output, or a late call, because the first output still contains the filter's
 * start-up.
 */
#include "Engine/Resample/ResampleInterface.h"
#include "Engine/ResultCodes.h"
#include "Engine/Support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{
// Holds one converter for the length of a scope. The destructor also runs after a refused
// creation, when the pointer it passes on is still null.
struct Converter
{
    // The parameter order differs from that of ResampleCreateInstance: here the sample type comes
    // second, there it follows the channel count.
    explicit Converter(int quality = 3, int sampleType = CResampleBase::SampleFloat, int maxBlock = 4096, int channels = 1)
    {
        result = ResampleCreateInstance(&converter, quality, maxBlock, channels, sampleType, 1);
    }
    ~Converter() { ResampleDestroyInstance(&converter); }

    CResampleBase* converter = nullptr;
    // Starts at -1 so that a creation which never stored its result cannot pass for success, which
    // is 0.
    int result = -1;
};

// The phase is computed from the index for each frame instead of being accumulated, so long
// signals do not drift in frequency.
std::vector<float> sine(double f, double rate, int frames, double amplitude = 0.5)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * f * i / rate));
    return x;
}

// Converts the whole signal in blocks and returns everything written.
std::vector<float> convert(CResampleBase* converter, const std::vector<float>& input, float inRate, float outRate, int block)
{
    std::vector<float> output;
    // Input and output share this buffer, so it must hold the larger of the two. Eight times the
    // block covers the steepest rise used here, 8000 to 11025 Hz, where 800 frames become about
    // 1103.
    std::vector<float> scratch(static_cast<std::size_t>(block) * 8 + 64);
    // A remainder shorter than one block is dropped, so callers pass a multiple of the block size
    // if every frame is to count.
    for (std::size_t start = 0; start + static_cast<std::size_t>(block) <= input.size(); start += static_cast<std::size_t>(block))
    {
        std::copy(input.begin() + static_cast<std::ptrdiff_t>(start), input.begin() + static_cast<std::ptrdiff_t>(start) + block,
                  scratch.begin());
        const int written = Resample(converter, scratch.data(), scratch.data(), 1, static_cast<unsigned>(block), inRate, outRate);
        output.insert(output.end(), scratch.begin(), scratch.begin() + written);
    }
    return output;
}

double rms(const float* x, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    // Needs n above zero, as the mean divides by it.
    return std::sqrt(sum / static_cast<double>(n));
}
} // namespace

TEST(ResampleInterfaceTest, CreationChecksQualityAndSampleType)
{
    for (const int quality : {0, 121})
    {
        Converter c(quality);
        EXPECT_EQ(c.result, k_resultInvalidArgument) << quality;
        EXPECT_EQ(c.converter, nullptr);
    }
    Converter unknownType(3, 2);
    EXPECT_EQ(unknownType.result, k_resultInvalidArgument);
    EXPECT_EQ(unknownType.converter, nullptr);

    Converter c(3);
    ASSERT_EQ(c.result, 0);
    // These figures belong to quality 3 before any conversion. A history of 8 is twice the half
    // length of 4, and it grows once a lower ratio widens the filter, as later tests show.
    EXPECT_EQ(c.converter->GetTableLength(), 768);
    EXPECT_EQ(c.converter->GetHalfLength(), 4);
    EXPECT_EQ(c.converter->GetHistoryLength(), 8);
    EXPECT_FLOAT_EQ(c.converter->GetRolloff(), 0.90234375f);
}

TEST(ResampleInterfaceTest, QuarterRateWithholdsItsLookAheadOnce)
{
    Converter c;
    // At 4:1, 256 output frames span 1024 input frames; the other 17 are look-ahead, the same
    // number the history length shows after the first call.
    ASSERT_EQ(ResampleGetSamplesNeeded(c.converter, 256, 44100.0f, 11025.0f), 1041);
    std::vector<float> block(1024, 0.25f);
    // With 1024 frames instead of 1041 the first call falls 4 output frames short, which is 16
    // input frames at 4:1. The shortfall is not repeated: later calls find the look-ahead in the
    // history and return the full 256.
    EXPECT_EQ(Resample(c.converter, block.data(), block.data(), 1, 1024, 44100.0f, 11025.0f), 252);
    EXPECT_EQ(c.converter->GetHistoryLength(), 17);
    for (int call = 0; call < 6; ++call)
    {
        // Conversion is in place, so the previous output has overwritten the start of the block
        // and it must be refilled.
        std::fill(block.begin(), block.end(), 0.25f);
        EXPECT_EQ(Resample(c.converter, block.data(), block.data(), 1, 1024, 44100.0f, 11025.0f), 256) << call;
    }
}

// Counts, DC gain and frequency at ratios down, level and up, for both sample kinds.
TEST(ResampleInterfaceTest, KeepsLengthLevelAndFrequencyAtEveryRatio)
{
    struct Case
    {
        float inRate;
        float outRate;
        int block;
    };
    // The ratios are 0.25, about 0.23, 0.5, 1 and about 1.38. Block sizes differ too, so the
    // counts do not depend on a convenient length.
    const Case cases[] = {
        {44100.0f, 11025.0f, 1024}, {48000.0f, 11025.0f, 1000}, {22050.0f, 11025.0f, 512},
        {11025.0f, 11025.0f, 700},  {8000.0f, 11025.0f, 800},
    };
    for (const auto& rates : cases)
    {
        const double ratio = rates.outRate / rates.inRate;
        const int frames = 40 * rates.block;
        {
            Converter c;
            const auto output = convert(c.converter, std::vector<float>(static_cast<std::size_t>(frames), 1.0f), rates.inRate,
                                        rates.outRate, rates.block);
            // The tolerance leaves room for the withheld look-ahead. For the first case 40960
            // frames should give 10240, give or take 21.
            EXPECT_NEAR(static_cast<double>(output.size()), frames * ratio, 4.0 * ratio + 20.0) << rates.inRate;
            EXPECT_NEAR(output[output.size() / 2], 0.99f, 0.002f) << "DC gain from " << rates.inRate;
        }
        {
            Converter c;
            const double f = 441.0;
            const auto output = convert(c.converter, sine(f, rates.inRate, frames), rates.inRate, rates.outRate, rates.block);
            const std::size_t tail = output.size() / 2;
            const double measured = SignalMeasure::dominantFrequency(output.data() + tail, static_cast<int>(output.size() - tail),
                                                                     rates.outRate);
            // The deviation is in cents, 1200 to the octave. One cent at 441 Hz is about 0.25 Hz,
            // so even a small error in the step between output frames would show.
            EXPECT_NEAR(1200.0 * std::log2(measured / f), 0.0, 1.0) << "sine from " << rates.inRate;
        }
    }

    Converter integer(3, CResampleBase::SampleInt16);
    ASSERT_EQ(integer.result, 0);
    std::vector<std::int16_t> block(1024);
    int written = 0;
    for (int call = 0; call < 4; ++call)
    {
        // Four calls are made so that the block examined below comes from the steady state, not
        // from the first, shorter call.
        std::fill(block.begin(), block.end(), std::int16_t{10000});
        written = Resample(integer.converter, block.data(), block.data(), 1, 1024, 44100.0f, 11025.0f);
    }
    EXPECT_EQ(written, 256);
    // 10000 times the gain of 0.99 is 9900, the same level as in the float case, with room for
    // rounding to integers.
    EXPECT_NEAR(block[128], 9900, 40);
}

// Quality 3 (the pitch tracker's) is a short filter with its -6 dB point at 0.9 of the new
// Nyquist and a wide transition band: a tone just above 5512.5 Hz is only partly removed, one
// from 10 kHz on is gone. Longer filters narrow the band: from quality 24 a tone 5 % above the
// new Nyquist is gone too.
TEST(ResampleInterfaceTest, SuppressesTonesAboveTheNewNyquist)
{
    struct Case
    {
        int quality;
        double f;
        // Upper limit for what is left of the tone, relative to its input amplitude of 1.
        double maxDb;
    };
    for (const Case c : {Case{3, 7000.0, -15.0}, Case{3, 9000.0, -40.0}, Case{3, 10000.0, -60.0}, Case{3, 12000.0, -60.0},
                         Case{3, 15000.0, -60.0}, Case{3, 21000.0, -60.0}, Case{16, 6500.0, -60.0}, Case{24, 5800.0, -60.0},
                         Case{24, 7000.0, -60.0}, Case{24, 9000.0, -60.0}, Case{24, 21000.0, -60.0}})
    {
        Converter tone(c.quality);
        const auto output = convert(tone.converter, sine(c.f, 44100.0, 1024 * 40, 1.0), 44100.0f, 11025.0f, 1024);
        const std::size_t tail = output.size() / 2;
        // The RMS of a sine times the square root of 2 is its amplitude, so the level reads
        // directly as gain; -60 dB means below 0.001. RMS also catches a tone that has folded:
        // 7000 Hz would appear at 4025 Hz in the 11025 Hz output.
        const double level = rms(output.data() + tail, output.size() - tail) * std::sqrt(2.0);
        EXPECT_LT(20.0 * std::log10(level), c.maxDb) << c.f << " Hz at quality " << c.quality;
    }
}

TEST(ResampleInterfaceTest, MultichannelFramesConvertPerChannel)
{
    Converter c(3, CResampleBase::SampleFloat, 4096, 2);
    std::vector<float> block(2 * 1024);
    std::vector<float> left, right;
    for (int call = 0; call < 8; ++call)
    {
        for (int i = 0; i < 1024; ++i)
        {
            // Different levels and signs in the two channels make a swap or a leak between them
            // visible.
            block[static_cast<std::size_t>(2 * i)] = 1.0f;
            block[static_cast<std::size_t>(2 * i + 1)] = -0.5f;
        }
        // Frame counts are per channel, both going in and coming back, so the buffer holds twice
        // as many samples.
        const int written = Resample(c.converter, block.data(), block.data(), 2, 1024, 44100.0f, 22050.0f);
        for (int i = 0; i < written; ++i)
        {
            left.push_back(block[static_cast<std::size_t>(2 * i)]);
            right.push_back(block[static_cast<std::size_t>(2 * i + 1)]);
        }
    }
    EXPECT_NEAR(left[left.size() / 2], 0.99f, 0.002f);
    EXPECT_NEAR(right[right.size() / 2], -0.495f, 0.002f);
}

// A lower ratio mid-stream widens the filter: the kept history grows and the stream goes on.
TEST(ResampleInterfaceTest, RatioMayDropMidStream)
{
    Converter c;
    std::vector<float> block(1024);
    int written = 0;
    for (int call = 0; call < 12; ++call)
    {
        std::fill(block.begin(), block.end(), 1.0f);
        // Four calls run at 1:1, then the input rate jumps and the ratio falls to 1:4 without a
        // reset.
        const float inRate = call < 4 ? 11025.0f : 44100.0f;
        written = Resample(c.converter, block.data(), block.data(), 1, 1024, inRate, 11025.0f);
        if (call == 4)
        {
            // Checked on the first call at the new ratio: the history must already have grown to
            // 17, the length a stream that starts at 4:1 gets.
            EXPECT_EQ(c.converter->GetHistoryLength(), 17);
        }
    }
    // The last call is the eighth at 4:1, by which time 1024 frames again yield exactly 256 at the
    // usual gain.
    EXPECT_EQ(written, 256);
    EXPECT_NEAR(block[128], 0.99f, 0.002f);
}
