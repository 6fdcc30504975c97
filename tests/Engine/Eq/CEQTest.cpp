/*
 * Checks the equaliser behind CEqIf by sound alone. For the frequency responses, a sine goes
 * through the filter, its settled gain is measured by projection, and the result is compared with
 * a gain computed independently from the analog prototypes. The other tests cover cutoffs where
 * the Butterworth types hand the input through unchanged, the output before any parameters are
 * set, and agreement between the interleaved and planar forms. In every test an instance is
 * created, given its parameters where the test needs them, run and then destroyed.
 */
#include "Engine/Eq/CEqIf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using dADEVOZI::CEqIf;

namespace
{
constexpr double k_rate = 48000.0;

// Amplitude of the component at f in x[from..), by projection onto a complex tone.
double amplitudeAt(const std::vector<float>& x, std::size_t from, double f, double rate)
{
    // A real sine also has a component at -f, which adds a ripple unless the window spans whole
    // half-cycles. With 24000 samples at 48 kHz that holds for every whole-number f in Hz: 125 Hz
    // gives 62.5 cycles. `from` must lie below x.size(), or the division is by zero.
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -w * static_cast<double>(i));
    return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

// Steady-state gain in dB of the filter at f, measured with a sine through the interleaved form.
double measuredGainDb(CEqIf& eq, double f)
{
    // One instance serves several frequencies in a row, so each measurement starts with a reset.
    eq.Reset();
    std::vector<float> in(48000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / k_rate));
    std::vector<float> out(in.size());
    eq.Process(in.data(), out.data(), static_cast<int>(in.size()));
    // Measuring from sample 24000 leaves half a second for the start-up transient to die away.
    // Input and output use the same window, so the 0.5 amplitude cancels in the ratio.
    return 20.0 * std::log10(amplitudeAt(out, 24000, f, k_rate) / amplitudeAt(in, 24000, f, k_rate));
}

using Analog = std::complex<double>;

// Responses of the analog prototypes mapped through the bilinear transform: s = j tan(w/2) / K.
double analyticGainDb(CEqIf::_EQ_Modes type, double fc, double gainDb, double q, double f)
{
    const double k = std::tan(std::numbers::pi * fc / k_rate);
    // Dividing by k places the cutoff at omega = 1 whatever fc is. f has to stay below half the
    // rate, where the tangent runs to infinity.
    const double omega = std::tan(std::numbers::pi * f / k_rate) / k;
    const Analog s(0.0, omega);
    // The magnitude of the gain is used, so the formulas below only describe boosts; the sign
    // returns at the end. For example, -12 dB gives v = 3.98, just as +12 dB does.
    const double v = std::pow(10.0, std::abs(gainDb) / 20.0);
    const bool boost = gainDb > 0.0;
    const double r2 = std::sqrt(2.0);
    const double rv = std::sqrt(2.0 * v);
    Analog h;
    switch (type)
    {
    case CEqIf::LowShelf:
        // At s = 0 this is v and at high frequencies 1, so the lows are lifted. At the cutoff it
        // is sqrt((v * v + 1) / 2): a 9 dB shelf stands at about 6.5 dB there.
        h = (s * s + rv * s + v) / (s * s + r2 * s + 1.0);
        break;
    case CEqIf::HighShelf:
        h = (v * s * s + rv * s + 1.0) / (s * s + r2 * s + 1.0);
        break;
    case CEqIf::Peak:
    case CEqIf::PeakWithoutDirect:
        // At the centre s = j, the terms s * s + 1 cancel and leave v, the full gain, whatever q
        // is.
        h = (s * s + v / q * s + 1.0) / (s * s + s / q + 1.0);
        break;
    case CEqIf::LowPass:
        h = 1.0 / (s * s + r2 * s + 1.0);
        break;
    case CEqIf::HighPass:
        h = s * s / (s * s + r2 * s + 1.0);
        break;
    case CEqIf::OnePoleLowPass:
    {
        // One pole with the response exactly 3 dB down at fc: |H|^2 = b^2 / (1 - 2p cos w + p^2).
        const double c = std::cos(2.0 * std::numbers::pi * fc / k_rate);
        // Setting |H|^2 to 1/2 at fc gives p^2 - 2(2 - c)p + 1 = 0. The roots multiply to 1, so
        // the smaller one is the stable pole; 1000 Hz at 48 kHz gives p of about 0.877. This
        // response is already digital and squared, hence the early return with a factor of 10.
        const double p = (2.0 - c) - std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
        const double w = 2.0 * std::numbers::pi * f / k_rate;
        return 10.0 * std::log10((1.0 - p) * (1.0 - p) / (1.0 - 2.0 * p * std::cos(w) + p * p));
    }
    }
    if (type == CEqIf::PeakWithoutDirect)
    {
        // The peak minus its direct path b0 / A(z); through the bilinear map the denominator
        // polynomial is A(z) = K^2 (1 + z^-1)^2 D(s) / (1 + K/q + K^2).
        const Analog z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / k_rate);
        const Analog d = s * s + s / q + 1.0;
        // b0 is this value over 1 + K/q + K^2, the same factor that normalises A(z), so the two
        // cancel and only the numerator is needed.
        const double b0TimesNorm = 1.0 + v * k / q + k * k;
        h -= b0TimesNorm / (k * k * (1.0 + z1) * (1.0 + z1) * d);
    }
    const double db = 20.0 * std::log10(std::abs(h));
    // A cut is the mirror image of the boost of the same size.
    return boost || type == CEqIf::LowPass || type == CEqIf::HighPass ? db : -db;
}

struct ResponseCase
{
    const char* label;
    CEqIf::_EQ_Modes type;
    float fc;
    float gainDb;
    float q;
};

// The cuts exercise the mirrored branch of analyticGainDb. A new row needs fc below 8000 Hz,
// because the test measures up to three times fc and that must stay under 24 kHz.
const ResponseCase k_responses[] = {
    {"low shelf +9 dB", CEqIf::LowShelf, 500.0f, 9.0f, 1.0f},
    {"low shelf -9 dB", CEqIf::LowShelf, 500.0f, -9.0f, 1.0f},
    {"high shelf +6 dB", CEqIf::HighShelf, 3000.0f, 6.0f, 1.0f},
    {"high shelf -6 dB", CEqIf::HighShelf, 3000.0f, -6.0f, 1.0f},
    {"peak +12 dB", CEqIf::Peak, 1000.0f, 12.0f, 2.0f},
    {"peak -12 dB", CEqIf::Peak, 1000.0f, -12.0f, 2.0f},
    {"low-pass", CEqIf::LowPass, 2000.0f, 0.0f, 1.0f},
    {"high-pass", CEqIf::HighPass, 1000.0f, 0.0f, 1.0f},
    {"peak without direct term", CEqIf::PeakWithoutDirect, 1000.0f, 6.0f, 1.0f},
    {"one-pole low-pass", CEqIf::OnePoleLowPass, 1000.0f, 0.0f, 1.0f},
};
} // namespace

TEST(CEQTest, EveryResponseMatchesItsAnalyticMagnitude)
{
    for (const auto& response : k_responses)
    {
        CEqIf* eq = nullptr;
        ASSERT_EQ(CEqIf::CreateInstance(eq, static_cast<int>(k_rate), 1, response.type), 0);
        eq->SetFilterParameter(response.fc, response.gainDb, response.q);
        for (const double ratio : {0.25, 0.7, 1.0, 1.5, 3.0})
        {
            const double f = static_cast<double>(response.fc) * ratio;
            EXPECT_NEAR(measuredGainDb(*eq, f), analyticGainDb(response.type, response.fc, response.gainDb, response.q, f), 0.1)
                << response.label << " at " << f << " Hz";
        }
        CEqIf::DestroyInstance(eq);
        EXPECT_EQ(eq, nullptr);
    }
}

TEST(CEQTest, ButterworthFiltersPassThroughOutsideTheirLimits)
{
    struct Case
    {
        const char* label;
        CEqIf::_EQ_Modes type;
        float fc;
        float reportedHz;
    };
    const Case cases[] = {
        {"30 Hz high-pass at 11025 Hz", CEqIf::HighPass, 30.0f, 0.0f},
        {"5000 Hz low-pass at 11025 Hz", CEqIf::LowPass, 5000.0f, 5512.5f},
    };
    for (const auto& c : cases)
    {
        CEqIf* eq = nullptr;
        ASSERT_EQ(CEqIf::CreateInstance(eq, 11025, 1, c.type), 0);
        eq->SetFilterParameter(c.fc, 0.0f, 1.0f);
        std::vector<float> in(512);
        // The phase step grows by about 0.1 rad per sample and reaches half the rate near sample
        // 31, so the sweep crosses the whole band and any active filter would break the exact
        // comparison below.
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i * i)));
        std::vector<float> out(in.size());
        eq->Process(in.data(), out.data(), static_cast<int>(in.size()));
        EXPECT_EQ(out, in) << c.label;
        // Starts at a value neither case expects, so a call that wrote nothing would fail. The
        // unwanted outputs are passed as null.
        float hz = -1.0f;
        eq->GetFilterParameter(&hz, nullptr, nullptr);
        EXPECT_FLOAT_EQ(hz, c.reportedHz) << c.label;
        CEqIf::DestroyInstance(eq);
    }

    // 4000 Hz at 11025 Hz lies inside the low-pass limit and filters.
    CEqIf* lowPass = nullptr;
    ASSERT_EQ(CEqIf::CreateInstance(lowPass, 11025, 1, CEqIf::LowPass), 0);
    lowPass->SetFilterParameter(4000.0f, 0.0f, 1.0f);
    // Alternating signs are a tone at half the rate, where a bilinear low-pass has a zero. A
    // filter settles towards 0, while a pass-through would leave the last sample at -1.
    std::vector<float> alternating(64);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;
    lowPass->Process(alternating.data(), alternating.data(), 64);
    EXPECT_LT(std::abs(alternating.back()), 0.05f);
    CEqIf::DestroyInstance(lowPass);
}

TEST(CEQTest, FreshFilterOutputsSilenceUntilItHasParameters)
{
    CEqIf* eq = nullptr;
    ASSERT_EQ(CEqIf::CreateInstance(eq, 48000, 1, CEqIf::Peak), 0);
    std::vector<float> in(16, 1.0f);
    std::vector<float> interleaved(16), planar(16);
    eq->Process(in.data(), interleaved.data(), 16);
    const float* planarIn[] = {in.data()};
    float* planarOut[] = {planar.data()};
    eq->Process(planarIn, planarOut, 16);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        EXPECT_FLOAT_EQ(interleaved[i], 1e-24f); // the interleaved form's denormal guard
        EXPECT_EQ(planar[i], 0.0f);
    }
    CEqIf::DestroyInstance(eq);
}

TEST(CEQTest, InterleavedAndPlanarFormsFilterEachChannelOnItsOwn)
{
    constexpr int frames = 256;
    std::vector<float> left(frames), right(frames), interleaved(2 * frames);
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.1 * i));
        // An impulse on the right against a sine on the left makes any leak between channels show
        // up.
        right[static_cast<std::size_t>(i)] = i == 3 ? 1.0f : 0.0f;
        interleaved[static_cast<std::size_t>(2 * i)] = left[static_cast<std::size_t>(i)];
        interleaved[static_cast<std::size_t>(2 * i + 1)] = right[static_cast<std::size_t>(i)];
    }
    auto make = [](int channels) {
        CEqIf* eq = nullptr;
        CEqIf::CreateInstance(eq, 48000, channels, CEqIf::LowPass);
        eq->SetFilterParameter(3000.0f, 0.0f, 1.0f);
        return eq;
    };
    CEqIf* stereoInterleaved = make(2);
    CEqIf* stereoPlanar = make(2);
    CEqIf* mono = make(1);

    // The count is in frames, not floats: 256 frames cover 512 values here, with frame 3 at
    // indices 6 and 7.
    stereoInterleaved->Process(interleaved.data(), interleaved.data(), frames); // in place
    std::vector<float> planarLeft(frames), planarRight(frames);
    const float* planarIn[] = {left.data(), right.data()};
    float* planarOut[] = {planarLeft.data(), planarRight.data()};
    stereoPlanar->Process(planarIn, planarOut, frames);
    std::vector<float> monoRight(frames);
    const float* monoIn[] = {right.data()};
    float* monoOut[] = {monoRight.data()};
    mono->Process(monoIn, monoOut, frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        EXPECT_NEAR(interleaved[2 * index], planarLeft[index], 1e-6f);
        EXPECT_NEAR(interleaved[2 * index + 1], planarRight[index], 1e-6f);
        // Both sides use the planar form, so equality is exact: a second channel must not change
        // the result. The interleaved form gets a small tolerance instead.
        EXPECT_EQ(planarRight[index], monoRight[index]);
    }
    for (CEqIf* eq : {stereoInterleaved, stereoPlanar, mono})
        CEqIf::DestroyInstance(eq);
}
