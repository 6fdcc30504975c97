#include "Engine/Psola/CPSOLAAnalysisRT.h"
#include "Engine/ResultCodes.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// A tone with strong harmonics, which the tracker reports as voiced.
std::vector<float> harmonicTone(double f0, double rate, int frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        double sum = 0.0;
        for (int h = 1; h <= 10; ++h)
            sum += std::sin(2.0 * std::numbers::pi * f0 * h * i / rate) / h;
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * sum);
    }
    return x;
}

class TrackedAnalysis : public ::testing::Test
{
protected:
    void create(float sampleRate, int frameSize, int pitchTrack, int mode)
    {
        ASSERT_EQ(CPitchMarksIf::CreateInstance(m_marks), k_resultOk);
        ASSERT_EQ(m_marks->GenerateInitialBuffers(8192), k_resultOk);
        ASSERT_EQ(CPSOLAAnalysisEnhIf::CreateInstance(m_analysis, m_marks, sampleRate, frameSize, 1, pitchTrack, mode, 65536),
                  k_resultOk);
    }
    void TearDown() override
    {
        CPSOLAAnalysisEnhIf::DestroyInstance(m_analysis);
        CPitchMarksIf::DestroyInstance(m_marks);
        m_analysis = nullptr;
        m_marks = nullptr;
    }

    CPitchMarksIf* m_marks = nullptr;
    CPSOLAAnalysisEnhIf* m_analysis = nullptr;
};
} // namespace

// Every mode other than 1 builds the real-time analysis, with its own geometry by rate.
TEST_F(TrackedAnalysis, OtherModesBuildTheRealTimeAnalysis)
{
    create(44100.0f, -1, 0, 0);
    auto* realTime = dynamic_cast<CPSOLAAnalysisRT*>(m_analysis);
    ASSERT_NE(realTime, nullptr);
    EXPECT_EQ(realTime->GetFrameLength(), 1024);
    EXPECT_EQ(realTime->GetMinPeriod(), 32);
    EXPECT_EQ(realTime->GetBufferSize(), 8192);
    EXPECT_EQ(m_marks->GetNumOfMarks(), 1);
}

// Marks follow the tracked period (220.5 samples for 200 Hz at 44.1 kHz), the shortest period
// before the first estimate, and never run ahead of the input, whether blocks are small or larger
// than the analysis buffer.
TEST_F(TrackedAnalysis, RealTimeMarksArePeriodsApartAndNeverAheadOfTheInput)
{
    for (const int block : {512, 14700})
    {
        TearDown();
        create(44100.0f, -1, 0, 0);
        auto tone = harmonicTone(200.0, 44100.0, 44100);
        int received = 0;
        Verod::Testing::AllocationCounter counter;
        for (std::size_t offset = 0; offset + static_cast<std::size_t>(block) <= tone.size(); offset += static_cast<std::size_t>(block))
        {
            float* rows[1] = {tone.data() + offset};
            m_analysis->ProcessData(rows, block);
            received += block;
            ASSERT_LE(m_marks->GetLastPitchMark(), received) << block;
            ASSERT_GT(m_marks->GetLastPitchMark(), received - 1024) << block;
        }
        EXPECT_EQ(counter.count(), 0u) << block;

        const int count = m_marks->GetNumOfMarks();
        ASSERT_GT(count, 150) << block;
        if (block == 512)
        {
            EXPECT_EQ(m_marks->GetPitchMark(1), 32); // before the tracker's first estimate
        }
        for (int i = count - 40; i < count - 1; ++i)
        {
            EXPECT_NEAR(m_marks->GetPitchMark(i + 1) - m_marks->GetPitchMark(i), 220.5, 1.5) << "mark " << i;
            EXPECT_GT(m_marks->GetTonality(i + 1), 0.0f);
        }
    }
}

// The correlation analysis with a tracker: the tracked period sets the correlation geometry, and
// the marks carry the tracker's voicing.
TEST_F(TrackedAnalysis, CorrelationAnalysisFollowsTheTrackedPeriod)
{
    create(44100.0f, 512, 1, 1);
    auto* analysis = dynamic_cast<CPSOLAAnalysis*>(m_analysis);
    ASSERT_NE(analysis, nullptr);
    ASSERT_TRUE(analysis->IsTracking());
    EXPECT_EQ(analysis->GetMinPeriod(), 32);
    auto tone = harmonicTone(200.0, 44100.0, 2 * 44100);
    for (std::size_t offset = 0; offset + 256 <= tone.size(); offset += 256)
    {
        float* rows[1] = {tone.data() + offset};
        m_analysis->ProcessData(rows, 256);
    }
    const int count = m_marks->GetNumOfMarks();
    ASSERT_GT(count, 200);
    double spacing = 0.0;
    for (int i = count - 41; i < count - 1; ++i)
    {
        spacing += m_marks->GetPitchMark(i + 1) - m_marks->GetPitchMark(i);
        EXPECT_NEAR(m_marks->GetEstPitch(i + 1), 220.5, 2.0) << "mark " << i + 1;
        EXPECT_GT(m_marks->GetTonality(i + 1), 0.0f) << "mark " << i + 1;
    }
    EXPECT_NEAR(spacing / 40.0, 220.5, 1.0);
}
