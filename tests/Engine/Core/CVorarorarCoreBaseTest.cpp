/*
 * Tests the logic of an abstract processing core through a subclass whose overrides do next to
 * nothing, so the results come from the base class. Covered are the block and hop sizes chosen
 * from the sample rate, the positions after a reset, the toggle value for large stretches, the
 * pitch correction for drift and the channel mixing with its inverse. Most tests call init first,
 * because the sizes they read or rely on are checked only after it.
 */
#include "Engine/Core/CVorarorarCoreBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The base's own behaviour under a core that adds nothing.
class BareCore : public CVorarorarCoreBase
{
public:
    using CVorarorarCoreBase::CVorarorarCoreBase;
    int pvInit() override
    {
        reset();
        return 0;
    }
    void pvReset() override {}
    int processData(float**, float**, int) override { return 0; }
    int processData(float**, float**, float**, int) override { return 0; }
    int resampleData(float**, int, float**, float) override { return 0; }
    void fillData(float**) override {}
    int getNumOfProcessCalls(int) override { return 0; }
    int getNextProcessCallStep() override { return 0; }
    // Stores the pitch in the base's field and ignores the stretch. The drift test calls it with
    // 1, so the factors it then reads are the bare correction.
    int setStretchPitchFactor(float&, float& pitch, bool, bool) override
    {
        m_pitchFactor = pitch;
        return 0;
    }
    void setCutOffFreq(float, bool) override {}
    int setHold(bool, bool) override { return 0; }
    int setFormantShift(float) override { return 0; }
    float getFormantShift() const override { return 1.0f; }
    int setFormantEstimationOrder(int) override { return 0; }
    int getFormantEstimationOrder() const override { return 0; }
    void scaleHop(float) override {}
    int getPreFillSize() const override { return 0; }
    int getNumOfInitialUnusedOutputFrames() const override { return 0; }
    int getMaxFramesNeeded() override { return 0; }
    void setInternalBlockSizesAndQuantizeStretch(float&) override {}
    int getMinNumOfProcessCalls() const override { return 0; }
    int getMaxNumOfProcessCalls() const override { return 0; }
};
} // namespace

TEST(CVorarorarCoreBase, BlockSizeFollowsTheSampleRate)
{
    const struct
    {
        // Rates just below and at a limit show where the size doubles: 31999 gives 2048 and 32000
        // gives 4096. It stops growing at 32768, which 256000 and 384000 share. At 4096 the hop is
        // 512 and the minimum hop 64.
        float rate;
        int blockSize;
    } cases[] = {{8000, 2048}, {31999, 2048}, {32000, 4096}, {44100, 4096}, {63999, 4096},
                 {64000, 8192}, {128000, 16384}, {256000, 32768}, {384000, 32768}};
    for (const auto& c : cases)
    {
        BareCore core(1, c.rate, 0.05f);
        ASSERT_EQ(core.init(), 0);
        EXPECT_EQ(core.getBlockSize(), c.blockSize) << c.rate;
        EXPECT_EQ(core.getHopSizeIn(), c.blockSize / 8) << c.rate;
        EXPECT_EQ(core.getHopSizeOut(), c.blockSize / 8) << c.rate;
        EXPECT_EQ(core.getMinimumHopSizeIn(), c.blockSize >> 6) << c.rate;
    }
}

TEST(CVorarorarCoreBase, ResetStartsHalfABlockBeforeTheInput)
{
    BareCore core(2, 44100.0f, 0.05f);
    core.init();
    core.reset();
    // At 44.1 kHz the block is 4096, so the start is -4096 / 2 and both sample counts are one hop,
    // 4096 / 8 = 512.
    EXPECT_EQ(core.getCurrentTimePosInternal(), -2048);
    EXPECT_EQ(core.getSamplesIn(), 512);
    EXPECT_EQ(core.getSamplesOut(), 512);
}

TEST(CVorarorarCoreBase, ToggleModSplitsExtremeStretches)
{
    BareCore core(1, 44100.0f, 0.05f);
    const struct
    {
        // The value stays at 1 up to a stretch of 6 and gains one per whole step up to 9, but 20
        // gives only 6, so it doesn't keep growing at that pace.
        float stretch;
        int mod;
    } cases[] = {{1.0f, 1}, {6.0f, 1}, {7.0f, 2}, {8.0f, 3}, {9.0f, 4}, {20.0f, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(core.calcStretchToggleMod(c.stretch), c.mod) << c.stretch;
}

TEST(CVorarorarCoreBase, DriftCorrectionIsBoundedAndClearsAtZero)
{
    BareCore core(1, 44100.0f, 0.05f);
    core.init();
    float stretch = 1.0f, pitch = 1.0f;
    core.setStretchPitchFactor(stretch, pitch, false, false);
    // 1536 is three hops of 512, the span over which the drift is to be made up; 1000 frames give
    // a factor of about 1.651.
    EXPECT_NEAR(core.calculateRealPitchFactor(1000.0), (1000.0 + 1536.0) / 1536.0, 1e-6);
    // Unbounded, this would be negative over 1536 frames and 0.2 over 6250, so the lower limit of
    // 0.5 decides in either case.
    EXPECT_FLOAT_EQ(core.calculateRealPitchFactor(-5000.0), 0.5f) << "at most a factor of 2";
    EXPECT_FLOAT_EQ(core.calculateRealPitchFactor(0.4), 1.0f) << "drift below a frame";
    // The peak was cleared: a small drift is judged against 3 hops again, not against 6250.
    EXPECT_NEAR(core.calculateRealPitchFactor(300.0), (300.0 + 1536.0) / 1536.0, 1e-6);
}

TEST(CVorarorarCoreBase, ScrambleAndDescrambleAreInverses)
{
    const struct
    {
        const char* label;
        int channels;
        int mode;
        bool changesData;
    } cases[] = {{"stereo sum/difference", 2, 0, true},
                 {"stereo as is", 2, 1, false},
                 {"four channels", 4, 0, true},
                 {"mono", 1, 0, false}};
    for (const auto& c : cases)
    {
        BareCore core(c.channels, 44100.0f, 0.05f);
        core.init();
        core.setStereoInputMode(c.mode);
        // descrambleChannels takes no frame count, so the rows are made exactly one output hop
        // long.
        const int frames = core.getHopSizeOut();
        std::vector<std::vector<float>> data(static_cast<size_t>(c.channels), std::vector<float>(static_cast<size_t>(frames)));
        std::vector<float*> rows;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < frames; ++i)
                data[static_cast<size_t>(ch)][static_cast<size_t>(i)] = static_cast<float>((i * (ch + 3)) % 17) - 8.0f;
            rows.push_back(data[static_cast<size_t>(ch)].data());
        }
        // Both calls work in place through the row pointers, so the input has to be copied before
        // the first one.
        const auto original = data;
        core.scrambleChannels(rows.data(), frames);
        EXPECT_EQ(data != original, c.changesData) << c.label;
        if (c.channels == 4)
        {
            // The samples are small whole numbers, so the sum is exact; at frame 5 it is 7 - 5 + 0
            // + 5 = 7.
            EXPECT_EQ(data[0][5], original[0][5] + original[1][5] + original[2][5] + original[3][5]);
        }
        core.descrambleChannels(rows.data());
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                EXPECT_NEAR(data[static_cast<size_t>(ch)][static_cast<size_t>(i)],
                            original[static_cast<size_t>(ch)][static_cast<size_t>(i)], 1e-5f)
                    << c.label << " channel " << ch << " frame " << i;
    }
}
