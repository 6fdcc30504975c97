/*
 * Drives the correlation analysis with tones, silence and a sudden onset, and checks the marks it
 * writes into a separate store. The fixture creates the store first and the analysis on top of it,
 * then passes samples block by block to ProcessData. The tests read period, tonality, energy and
 * transient values back from the store, not from the analysis. SetEOF is called after the last
 * block.
 */
#include "Engine/Psola/CPSOLAAnalysis.h"
#include "Engine/ResultCodes.h"
#include "Engine/Support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class AnalysisFixture : public ::testing::Test
{
protected:
    void create(float sampleRate, int channels = 1)
    {
        ASSERT_EQ(CPitchMarksIf::CreateInstance(m_marks), k_resultOk);
        ASSERT_EQ(m_marks->GenerateInitialBuffers(2048), k_resultOk);
        // The analysis is given the store here, so the store must already exist. The 1 before the
        // last argument is the mode that selects the correlation analysis.
        ASSERT_EQ(CPSOLAAnalysisEnhIf::CreateInstance(m_analysis, m_marks, sampleRate, -1, channels, 0, 1, 65536),
                  k_resultOk);
        m_analysis->Reset();
    }
    void TearDown() override
    {
        CPSOLAAnalysisEnhIf::DestroyInstance(m_analysis);
        CPitchMarksIf::DestroyInstance(m_marks);
    }
    void feed(std::vector<float> signal, int block = 256)
    {
        // Only whole blocks are fed: 48000 samples in blocks of 256 make 187 blocks, and the last
        // 128 samples are dropped.
        for (std::size_t offset = 0; offset + static_cast<std::size_t>(block) <= signal.size(); offset += static_cast<std::size_t>(block))
        {
            float* rows[1] = {signal.data() + offset};
            m_analysis->ProcessData(rows, block);
        }
    }

    CPitchMarksIf* m_marks = nullptr;
    CPSOLAAnalysisEnhIf* m_analysis = nullptr;
};
} // namespace

TEST(CPSOLAAnalysisFactory, RefusesMissingStoreAndTooHighRates)
{
    CPSOLAAnalysisEnhIf* analysis = nullptr;
    EXPECT_EQ(CPSOLAAnalysisEnhIf::CreateInstance(analysis, nullptr, 44100.0f, -1, 1, 0, 1, 0), k_resultInvalidArgument);
    CPitchMarksIf* marks = nullptr;
    ASSERT_EQ(CPitchMarksIf::CreateInstance(marks), k_resultOk);
    // The store is valid this time, so the rate alone causes the refusal.
    EXPECT_EQ(CPSOLAAnalysisEnhIf::CreateInstance(analysis, marks, 512000.0f, -1, 1, 0, 1, 0), k_resultInvalidArgument);
    CPitchMarksIf::DestroyInstance(marks);
}

TEST_F(AnalysisFixture, ToneGivesMarksOnePeriodApart)
{
    create(48000.0f);
    feed(SignalMeasure::sine(200.0, 48000.0, 48000));
    const int count = m_marks->GetNumOfMarks();
    ASSERT_GT(count, 100);
    // One period is 48000 / 200 = 240 samples. The loop ends before the last mark because
    // GetPitch(i) is the distance from mark i to mark i + 1.
    for (int i = count - 50; i < count - 1; ++i)
    {
        EXPECT_EQ(m_marks->GetPitch(i), 240) << "mark " << i;
        EXPECT_EQ(m_marks->GetTonality(i + 1), 12.0f);
        EXPECT_EQ(m_marks->GetEstPitch(i + 1), 240);
    }
}

TEST_F(AnalysisFixture, NothingIsMarkedBeforeTwoFramesAreBuffered)
{
    create(48000.0f);
    // Three blocks of 256 fall short of two frames of 512; the fourth block completes the 1024
    // samples.
    feed(SignalMeasure::sine(200.0, 48000.0, 768));
    EXPECT_EQ(m_marks->GetNumOfMarks(), 1);
    feed(SignalMeasure::sine(200.0, 48000.0, 256));
    EXPECT_GT(m_marks->GetNumOfMarks(), 1);
}

TEST_F(AnalysisFixture, SilenceGivesUnvoicedMarksEveryHalfFrame)
{
    create(48000.0f);
    feed(std::vector<float>(8192, 0.0f));
    ASSERT_GT(m_marks->GetNumOfMarks(), 10);
    for (int i = 1; i < m_marks->GetNumOfMarks(); ++i)
    {
        EXPECT_EQ(m_marks->GetPitchMark(i), 256 * i);
        EXPECT_EQ(m_marks->GetTonality(i), 0.0f);
        EXPECT_EQ(m_marks->GetEnergy(i), 0.0f);
        EXPECT_EQ(m_marks->GetTransientVal(i), 0.0f);
    }
}

TEST_F(AnalysisFixture, LoudOnsetIsATransientAndTheNextTwoAreNot)
{
    create(48000.0f);
    std::vector<float> signal(4096, 0.0f);
    const auto tone = SignalMeasure::sine(200.0, 48000.0, 8192, 0.8f);
    signal.insert(signal.end(), tone.begin(), tone.end());
    feed(signal);
    int onset = -1;
    for (int i = 1; i < m_marks->GetNumOfMarks(); ++i)
        if (m_marks->GetTransientVal(i) > 0.7f)
        {
            onset = i;
            break;
        }
    // Without this check, a missed onset would leave -1 and the next lines would read marks 0 and
    // 1.
    ASSERT_GT(onset, 0);
    EXPECT_EQ(m_marks->GetTransientVal(onset + 1), 0.0f);
    EXPECT_EQ(m_marks->GetTransientVal(onset + 2), 0.0f);
}

TEST_F(AnalysisFixture, StereoIsAnalysedAsTheSumOfItsChannels)
{
    create(48000.0f, 2);
    auto left = SignalMeasure::sine(200.0, 48000.0, 8192, 0.25f);
    auto right = left;
    for (std::size_t offset = 0; offset + 256 <= left.size(); offset += 256)
    {
        float* rows[2] = {left.data() + offset, right.data() + offset};
        m_analysis->ProcessData(rows, 256);
    }
    // An average of the two channels would give amplitude 0.25 and a mean square of 0.03125, far
    // outside the tolerance.
    const int last = m_marks->GetNumOfMarks() - 1;
    // Sum amplitude 0.5: mean square 0.125.
    EXPECT_NEAR(m_marks->GetEnergy(last), 0.125f, 0.002f);
}

TEST_F(AnalysisFixture, EndOfInputClosesTheListAtTheLastSample)
{
    create(48000.0f);
    // Five blocks of 1000 use up the whole signal, so the closing mark is due at 5000.
    feed(SignalMeasure::sine(200.0, 48000.0, 5000), 1000);
    m_analysis->SetEOF();
    const int last = m_marks->GetNumOfMarks() - 1;
    EXPECT_EQ(m_marks->GetPitchMark(last), 5000);
    EXPECT_EQ(m_marks->GetTonality(last), 0.0f);
    EXPECT_EQ(m_marks->GetEnergy(last), 0.0f);
}
