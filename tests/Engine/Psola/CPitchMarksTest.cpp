/*
 * Checks the pitch-mark store and two small filters on short inputs whose results can be worked
 * out by hand. Marks are added in order of position and then queried by index, by closeness or by
 * distance, with -1 as the answer when nothing fits. Bulk loading, flushing and growth are checked
 * through the same interface.
 */
#include "Engine/Psola/CPitchMarks.h"
#include "Engine/Psola/CSimpleFIRFilter.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct MarksDeleter
{
    // DestroyInstance releases the store, so the smart pointer needs this in place of a plain
    // delete.
    void operator()(CPitchMarksIf* marks) const { CPitchMarksIf::DestroyInstance(marks); }
};
using MarksPtr = std::unique_ptr<CPitchMarksIf, MarksDeleter>;

MarksPtr makeMarks(std::initializer_list<int> positions)
{
    CPitchMarksIf* marks = nullptr;
    EXPECT_EQ(CPitchMarksIf::CreateInstance(marks), k_resultOk);
    // GenerateInitialBuffers is not called, so these stores grow from their initial state as marks
    // are added.
    for (int position : positions)
        marks->AddPitchMark(position, 12.0f, 0.0f, 0.0f, 0.0f);
    return MarksPtr(marks);
}
} // namespace

TEST(CPitchMarks, EmptyStoreAnswersMinusOne)
{
    const auto marks = makeMarks({});
    EXPECT_EQ(marks->GetLastPitchMark(), -1);
    EXPECT_EQ(marks->GetPitch(0), -1);
    EXPECT_EQ(marks->GetClosestPitchMarkIdx(0, 10), -1);
    EXPECT_EQ(marks->GetTonality(0), -1.0f);
}

TEST(CPitchMarks, ClosestMarkSearchesForwardAndKeepsTheEarlierOnATie)
{
    const auto marks = makeMarks({0, 100, 200, 300});
    struct Case
    {
        int start;
        int position;
        int expected;
    };
    // For 160, mark 200 is 40 away and mark 100 is 60 away, so the answer is 2. Start 3 is the
    // last index and gives -1, while start -5 acts like 0.
    for (const Case& c : {Case{0, 160, 2}, Case{0, 150, 1}, Case{0, 1000, 3}, Case{3, 0, -1}, Case{-5, 40, 0},
                          Case{1, 0, 1}})
        EXPECT_EQ(marks->GetClosestPitchMarkIdx(c.start, c.position), c.expected)
            << "start " << c.start << " position " << c.position;
}

TEST(CPitchMarks, NextDistanceMovesTheIndexOnlyWhenAMarkIsFound)
{
    const auto marks = makeMarks({0, 100, 200, 300});
    int index = 0;
    // From mark 0, the mark at 100 is nearer than 150, so the search goes on to 200 and the index
    // becomes 2.
    EXPECT_EQ(marks->GetNextDist(index, 150), 200);
    EXPECT_EQ(index, 2);
    // From 200, the only later mark is 100 away, less than 150.
    EXPECT_EQ(marks->GetNextDist(index, 150), -1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(marks->GetNextDist(index, -1), 0);
    int invalid = 7;
    EXPECT_EQ(marks->GetNextDist(invalid, 10), -1);
    EXPECT_EQ(invalid, 7);
}

TEST(CPitchMarks, FlushKeepsTheNewestInOrder)
{
    const auto marks = makeMarks({0, 100, 200, 300});
    marks->FlushPitchMarks(2);
    ASSERT_EQ(marks->GetNumOfMarks(), 2);
    EXPECT_EQ(marks->GetPitchMark(0), 200);
    EXPECT_EQ(marks->GetPitchMark(1), 300);
    // Indices count from 0 again after the flush, so this is 300 - 200.
    EXPECT_EQ(marks->GetPitch(0), 100);
}

TEST(CPitchMarks, SizedOnceThenGrowsByOneRecord)
{
    CPitchMarksIf* raw = nullptr;
    ASSERT_EQ(CPitchMarksIf::CreateInstance(raw), k_resultOk);
    MarksPtr marks(raw);
    ASSERT_EQ(marks->GenerateInitialBuffers(2048), k_resultOk);
    EXPECT_EQ(marks->GenerateInitialBuffers(16), k_resultNotAllowed);
    auto* store = dynamic_cast<CPitchMarks*>(marks.get());
    for (int i = 0; i < 2050; ++i)
        marks->AddPitchMark(i * 10, 12.0f, 1.0f, 0.5f, 0.25f, 10.0f);
    // 2050 marks exceed the initial 2048 by two, and the capacity ends at exactly 2050, so growth
    // leaves no spare room.
    EXPECT_EQ(store->GetCapacity(), 2050);
    EXPECT_EQ(marks->GetPitchMark(2049), 20490);
    // Argument order: tonality first, though the record keeps energy and transient ahead of it.
    EXPECT_EQ(marks->GetTonality(5), 12.0f);
    EXPECT_EQ(marks->GetEnergy(5), 1.0f);
    EXPECT_EQ(marks->GetTransientVal(5), 0.5f);
    EXPECT_EQ(marks->GetOnset(5), 0.25f);
    EXPECT_EQ(marks->GetEstPitch(5), 10);
}

TEST(CPitchMarks, PutBuffersRefusesAStoreThatGrewToAnotherSize)
{
    const auto marks = makeMarks({0, 100, 200});
    const BSampleInfoEntry records[2] = {{5, 0, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 0}};
    EXPECT_EQ(marks->PutBuffers(records, 2), k_resultInvalidArgument);
    // The refused call leaves the existing marks in place.
    EXPECT_EQ(marks->GetNumOfMarks(), 3);

    const auto fresh = makeMarks({});
    ASSERT_EQ(fresh->PutBuffers(records, 2), k_resultOk);
    // The first field of a record is its position: 9 - 5 = 4.
    EXPECT_EQ(fresh->GetPitch(0), 4);
}

TEST(SimpleFilters, StepAndConstantResponses)
{
    CSimpleFIRFilter* highPass = nullptr;
    CSimpleIIRFilter* lowPass = nullptr;
    ASSERT_EQ(CSimpleFIRFilter::CreateInstance(highPass, -0.5f), k_resultOk);
    ASSERT_EQ(CSimpleIIRFilter::CreateInstance(lowPass, -0.9f), k_resultOk);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float out[4];
    highPass->Process(ones, out, 4);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    lowPass->Process(ones, out, 3);
    // Each output is 0.1 times the input plus 0.9 times the previous output: 0.1, then 0.1 + 0.09
    // = 0.19, then 0.1 + 0.171 = 0.271.
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_FLOAT_EQ(out[1], 0.19f);
    EXPECT_FLOAT_EQ(out[2], 0.271f);
    // The state carries across calls, in place.
    float more[1] = {1.0f};
    lowPass->Process(more, more, 1);
    // Continues from 0.271: 0.1 + 0.2439 = 0.3439. A state cleared between calls would give 0.1
    // again.
    EXPECT_FLOAT_EQ(more[0], 0.3439f);
    CSimpleFIRFilter::DestroyInstance(highPass);
    CSimpleIIRFilter::DestroyInstance(lowPass);
}
