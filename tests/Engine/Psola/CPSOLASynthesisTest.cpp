/*
 * Plays known signals through the pitch-synchronous synthesis and compares the output with the
 * input, with a second synthesis or with silence. The tests write the marks by hand, so no
 * analysis is involved and each period is exact. The synthesis reads those marks from the shared
 * store, while run feeds it input ahead of the play time and gathers one block of output per call.
 * The count of frames fed lives in the fixture, so consecutive runs continue the same signal until
 * create or a test sets it back to zero.
 */
#include "Engine/Psola/CPSOLASynthesis.h"
#include "Engine/ResultCodes.h"
#include "Engine/Support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using PSOLASynthForVorarorarProV3::CPSOLASynthesis;
using PSOLASynthForVorarorarProV3::CPSOLASynthesisIf;

namespace
{
class PsolaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CPitchMarksIf::CreateInstance(m_marks), k_resultOk);
        ASSERT_EQ(m_marks->GenerateInitialBuffers(4096), k_resultOk);
    }
    void TearDown() override
    {
        CPSOLASynthesisIf::DestroyInstance(m_synthesis);
        CPitchMarksIf::DestroyInstance(m_marks);
    }
    // A new synthesis, fed from the start.
    void create(int blockSize, int outputCapacity = 0)
    {
        // Tests call create repeatedly in a loop, so the previous instance goes first. The pointer
        // is cleared as well, so that TearDown does not destroy it again if the new creation
        // fails.
        CPSOLASynthesisIf::DestroyInstance(m_synthesis);
        m_synthesis = nullptr;
        m_fed = 0;
        ASSERT_EQ(CPSOLASynthesisIf::CreateInstance(m_synthesis, m_marks, blockSize, 1, 65536, outputCapacity), k_resultOk);
        m_synthesis->SetFormantPreservation(1);
    }
    void markEvery(int period, int count)
    {
        // Marks start at 0, and the last argument stores the same period as the estimate, so
        // spacing and estimate agree.
        for (int i = 0; i < count; ++i)
            m_marks->AddPitchMark(i * period, 12.0f, 0.0f, 0.0f, 0.0f, static_cast<float>(period));
    }
    // Collects one block of output per call. The input runs a few blocks ahead, as it does in the
    // engine, because grains reach past the play time.
    std::vector<float> run(const std::vector<float>& input, int blockSize, int blocks, int lead = 4)
    {
        std::vector<float> output;
        std::vector<float> scratch(static_cast<std::size_t>(blockSize * (lead + 1)));
        for (int b = 0; b < blocks; ++b)
        {
            // The first call hands over the whole lead at once: with blocks of 256 and a lead of 4
            // it feeds 1280 frames, and later calls feed 256.
            const int count = (m_fed == 0 ? lead + 1 : 1) * blockSize;
            // Past the end of the input, the last frames are fed again. The input must hold at
            // least lead + 1 blocks, or the offset of the first call would be negative.
            const int offset = std::min(m_fed, static_cast<int>(input.size()) - count);
            std::copy(input.begin() + offset, input.begin() + offset + count, scratch.begin());
            m_fed += count;
            float* rows[1] = {scratch.data()};
            // The same rows serve as input and output, so the result overwrites the start of
            // scratch, and only the first blockSize frames are collected.
            EXPECT_EQ(m_synthesis->ProcessData(rows, count, rows), 0);
            output.insert(output.end(), scratch.begin(), scratch.begin() + blockSize);
        }
        return output;
    }
    int m_fed = 0;

    CPitchMarksIf* m_marks = nullptr;
    CPSOLASynthesisIf* m_synthesis = nullptr;
};
} // namespace

TEST_F(PsolaFixture, TablesStartAndEndWhereTheyShould)
{
    create(256);
    const auto* synthesis = dynamic_cast<CPSOLASynthesis*>(m_synthesis);
    ASSERT_NE(synthesis, nullptr);
    const float* fade = synthesis->GetFadeTable();
    EXPECT_FLOAT_EQ(fade[0], 0.0f);
    EXPECT_FLOAT_EQ(fade[CPSOLASynthesis::k_fadeLength - 1], 1.0f);
    const float quarter = std::sin(3.1415927f / 4.0f);
    // Half way through, a quarter sine wave cubed gives 0.7071 cubed, about 0.3536.
    EXPECT_NEAR(fade[(CPSOLASynthesis::k_fadeLength - 1) / 2], quarter * quarter * quarter, 1e-4f);
    // 0.90234375 is 231 / 256, which a float holds exactly, so an exact comparison works.
    EXPECT_EQ(synthesis->GetSincTable()[0], 0.90234375f);
}

TEST_F(PsolaFixture, UnityStretchWithMarksOnePeriodApartReproducesTheInput)
{
    create(256);
    const int period = 100;
    const int frames = 256 * 40;
    // 10240 / 100 + 2 makes 104 marks, the last at 10300, so the marks outlast the input.
    markEvery(period, frames / period + 2);
    const auto input = SignalMeasure::sine(441.0, 44100.0, frames);
    const auto output = run(input, 256, 30);
    for (int i = 0; i < 256 * 30; ++i)
        ASSERT_NEAR(output[static_cast<std::size_t>(i)], input[static_cast<std::size_t>(i)], 1e-5f) << "frame " << i;
}

TEST_F(PsolaFixture, StretchTwoUsesEveryMarkTwice)
{
    create(256);
    const int period = 128;
    markEvery(period, 400);
    m_synthesis->SetStretchFactor(2.0f);
    const auto input = SignalMeasure::sine(44100.0 / period, 44100.0, 400 * period);
    run(input, 256, 100); // 25600 output frames = 200 periods
    // Each mark serves two output periods, so 200 periods end near mark 100.
    EXPECT_NEAR(m_synthesis->GetLastPitchMarkIdx(), 100, 2);
    // The local period is kept: the output frequency stays that of the input.
    const auto output = run(input, 256, 64);
    EXPECT_NEAR(SignalMeasure::dominantFrequency(output.data(), static_cast<int>(output.size()), 44100.0),
                44100.0 / period, 0.5);
}

// The output storage the engine gives a block holds the longest grains around its end: it plays
// what storage without bounds would.
TEST_F(PsolaFixture, TheOutputForABlockHoldsTheLongestGrains)
{
    struct Case
    {
        int blockSize;
        float stretch;
    };
    const int period = CPSOLASynthesis::k_guard - 1;
    markEvery(period, 12);
    const auto input = SignalMeasure::noise(65536, 11);
    for (const Case c : {Case{512, 1.0f}, Case{512, 3.0f}, Case{4096, 1.0f}, Case{4096, 0.3f}})
    {
        SCOPED_TRACE(testing::Message() << "block " << c.blockSize << ", stretch " << c.stretch);
        std::vector<float> played[2];
        // The first capacity is the one under test; the second, 262144, is far more than the
        // blocks need and serves as the reference.
        const int capacities[] = {CPSOLASynthesis::OutputCapacityFor(c.blockSize), 1 << 18};
        for (int i = 0; i < 2; ++i)
        {
            create(c.blockSize, capacities[i]);
            m_synthesis->SetStretchFactor(c.stretch);
            // The lead comes to 16384 frames for either block size: 32 blocks of 512 or 4 of 4096.
            played[i] = run(input, c.blockSize, 40000 / c.blockSize, 16384 / c.blockSize);
        }
        ASSERT_EQ(played[0].size(), played[1].size());
        for (std::size_t i = 0; i < played[0].size(); ++i)
            ASSERT_EQ(played[0][i], played[1][i]) << "frame " << i;
    }
}

TEST_F(PsolaFixture, FreezeReusesOneMark)
{
    create(256);
    markEvery(100, 200);
    const auto input = SignalMeasure::sine(441.0, 44100.0, 20000);
    run(input, 256, 4);
    m_synthesis->SetFreeze(true);
    const int held = m_synthesis->GetLastPitchMarkIdx();
    run(input, 256, 8);
    // Eight blocks are 2048 frames, about 20 periods of 100, so without the freeze the index would
    // move on by about 20. One step is allowed for.
    EXPECT_LE(m_synthesis->GetLastPitchMarkIdx(), held + 1);
    m_synthesis->SetFreeze(false);
    run(input, 256, 8);
    EXPECT_GT(m_synthesis->GetLastPitchMarkIdx(), held + 10);
}

TEST_F(PsolaFixture, UnusableMarksReportFailureInsteadOfLooping)
{
    create(256);
    const auto input = SignalMeasure::sine(441.0, 44100.0, 1024);
    std::vector<float> block(input.begin(), input.begin() + 256);
    float* rows[1] = {block.data()};
    // No marks at all, then marks on top of each other (a period of zero).
    EXPECT_EQ(m_synthesis->GetFramesNeeded(), -1);
    m_marks->AddPitchMark(0, 12.0f, 0.0f, 0.0f, 0.0f);
    m_marks->AddPitchMark(0, 12.0f, 0.0f, 0.0f, 0.0f);
    // Two marks at the same place give no forward step, so the call has to return -1 rather than
    // wait for the play time to advance.
    EXPECT_EQ(m_synthesis->ProcessData(rows, 256, rows), -1);
}

TEST_F(PsolaFixture, MarksFarBeyondTheInputStayInsideTheBuffers)
{
    create(512);
    m_marks->AddPitchMark(0, 12.0f, 0.0f, 0.0f, 0.0f);
    m_marks->AddPitchMark(60000, 12.0f, 0.0f, 0.0f, 0.0f);
    m_marks->AddPitchMark(200000, 12.0f, 0.0f, 0.0f, 0.0f);
    // Only 20 * 512 = 10240 frames are fed, while the second mark is at 60000 and the small
    // stretch factor makes the synthesis move quickly through the marks.
    m_synthesis->SetStretchFactor(0.05f);
    const auto input = SignalMeasure::noise(512, 3);
    std::vector<float> block(input);
    float* rows[1] = {block.data()};
    for (int i = 0; i < 20; ++i)
        m_synthesis->ProcessData(rows, 512, rows);
    for (float value : block)
        EXPECT_TRUE(std::isfinite(value));
}

// A new note after a reset hears nothing of the note before, which was cut while it still
// sounded, with grains buffered past its last block: neither where the new note's grains lie past
// the frames fed so far, nor where its first grain is too long for the storage and none is made.
TEST_F(PsolaFixture, AfterAResetNothingOfTheNoteBeforeIsHeard)
{
    struct Mark
    {
        int position;
        int period;
    };
    struct Case
    {
        const char* label;
        std::vector<Mark> marks;
    };
    const Case cases[] = {
        {"grains beyond the new input", {{0, 400}, {400, 400}, {3000, 400}, {6000, 400}}},
        {"a grain too long for the storage", {{0, 1 << 20}, {1 << 20, 1 << 20}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Removes the marks left by the previous case, so that markEvery starts again from an
        // empty store at position 0.
        m_marks->FlushPitchMarks(0);
        create(256);
        markEvery(100, 200);
        const auto first = run(SignalMeasure::noise(256 * 40, 5), 256, 30);
        // Block 29 is the last of the 30 played. If it were silent, the silence checked below
        // would prove nothing.
        ASSERT_GT(SignalMeasure::energy(first.data() + 29 * 256, 256), 1.0) << "the first note was not cut while sounding";

        m_synthesis->Reset();
        m_marks->FlushPitchMarks(0);
        for (const Mark& mark : c.marks)
            m_marks->AddPitchMark(mark.position, 12.0f, 0.0f, 0.0f, 0.0f, static_cast<float>(mark.period));
        m_fed = 0;
        // The input is all zeros and has no lead, so a nonzero sample could come only from the
        // first note.
        const auto output = run(std::vector<float>(256 * 40, 0.0f), 256, 20, 0);
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ(output[i], 0.0f) << "frame " << i;
    }
}
