/*
 * Keeps pitch marks in one contiguous heap array, with a count of live entries and a capacity.
 * Storage comes from GenerateInitialBuffers, from PutBuffers or from growth in AddPitchMark; after
 * either of the first two, GenerateInitialBuffers is refused. Marks are appended at the end, and
 * dropped from the front by FlushPitchMarks or from the end by RemoveLastMark. The searches rely
 * on ascending positions, which the caller has to supply.
 */
#include "Engine/Psola/CPitchMarks.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <cstdlib>
#include <cstring>
#include <new>

int CPitchMarksIf::CreateInstance(CPitchMarksIf*& out)
{
    vezVecLibDispatcher(-1);
    try
    {
        out = new CPitchMarks();
    }
    catch (const std::bad_alloc&)
    {
        out = nullptr;
        return k_resultOutOfMemory;
    }
    return k_resultOk;
}

int CPitchMarksIf::DestroyInstance(CPitchMarksIf* marks)
{
    delete marks;
    return k_resultOk;
}

CPitchMarks::~CPitchMarks()
{
    if (m_records != nullptr)
        vezAllocator::free(m_records);
}

// Zeroes the records but keeps the storage, the capacity and m_buffersGenerated, so
// GenerateInitialBuffers is still refused after a Reset.
int CPitchMarks::Reset()
{
    if (m_records != nullptr)
        std::memset(m_records, 0, sizeof(BSampleInfoEntry) * static_cast<std::size_t>(m_capacity));
    m_numMarks = 0;
    return k_resultOk;
}

// Keeps the newest marks and moves them to the front, so an index held by a caller drops by the
// number of marks removed.
int CPitchMarks::FlushPitchMarks(int keep)
{
    if (keep < 0)
        keep = 0;
    if (keep > m_numMarks)
        keep = m_numMarks;
    // The ranges can overlap, hence memmove: with 5 marks and keep = 3, records 2..4 move to 0..2
    // and share record 2.
    if (keep > 0)
        std::memmove(m_records, m_records + (m_numMarks - keep), sizeof(BSampleInfoEntry) * static_cast<std::size_t>(keep));
    m_numMarks = keep;
    return k_resultOk;
}

int CPitchMarks::GenerateInitialBuffers(int capacity)
{
    if (m_buffersGenerated)
        return k_resultNotAllowed;
    void* records = nullptr;
    try
    {
        records = vezAllocator::malloc(static_cast<int>(sizeof(BSampleInfoEntry)) * capacity, 8);
    }
    catch (const std::bad_alloc&)
    {
        return k_resultOutOfMemory;
    }
    if (m_records != nullptr)
        vezAllocator::free(m_records);
    m_records = static_cast<BSampleInfoEntry*>(records);
    m_capacity = capacity;
    m_buffersGenerated = true;
    return k_resultOk;
}

// Returns the mark count, not a result code. The pointer is the live array, so growth in
// AddPitchMark or a call to PutBuffers can leave it dangling.
int CPitchMarks::GetPitchMarkBuffer(BSampleInfoEntry*& out)
{
    out = m_records;
    return m_numMarks;
}

int CPitchMarks::PutBuffers(const BSampleInfoEntry* records, int count)
{
    if (count < 0)
        return k_resultInvalidArgument;
    int capacity = m_capacity;
    // A store marked as generated takes on any count, as does an empty one. A store sized only by
    // appending accepts just its own capacity.
    if (m_buffersGenerated)
        capacity = count;
    else if (capacity == 0)
        capacity = count;
    else if (capacity != count)
        return k_resultInvalidArgument;

    BSampleInfoEntry* fresh = nullptr;
    try
    {
        // A count of 0 still asks for one record, so the request is never zero bytes.
        fresh = static_cast<BSampleInfoEntry*>(
            vezAllocator::malloc(static_cast<int>(sizeof(BSampleInfoEntry)) * (count > 0 ? count : 1), 8));
    }
    catch (const std::bad_alloc&)
    {
        return k_resultOutOfMemory;
    }
    if (count > 0)
        std::memcpy(fresh, records, sizeof(BSampleInfoEntry) * static_cast<std::size_t>(count));
    // The old array goes only after the copy: a failed allocation leaves the store as it was, and
    // records may point into that old array.
    if (m_records != nullptr)
        vezAllocator::free(m_records);
    m_records = fresh;
    m_capacity = capacity;
    m_numMarks = capacity;
    m_buffersGenerated = true;
    return k_resultOk;
}

int CPitchMarks::AddPitchMark(int position, float tonality, float energy, float transientVal, float onset)
{
    return AddPitchMark(position, tonality, energy, transientVal, onset, 0.0f);
}

int CPitchMarks::AddPitchMark(int position, float tonality, float energy, float transientVal, float onset,
                              float estPitch)
{
    if (m_numMarks >= m_capacity)
    {
        // Rare by design: the owner sizes the store for the marks it keeps.
        const int grown = m_numMarks + 1;
        void* records = vezAllocator::realloc(m_records, static_cast<int>(sizeof(BSampleInfoEntry)) * grown, 8);
        m_records = static_cast<BSampleInfoEntry*>(records);
        m_capacity = grown;
    }
    // The record's field order differs from the parameter order: tonality comes before energy in
    // the call but after transientVal in the record.
    m_records[m_numMarks] = BSampleInfoEntry{position, energy, transientVal, tonality, onset, estPitch};
    ++m_numMarks;
    return k_resultOk;
}

int CPitchMarks::RemoveLastMark()
{
    if (m_numMarks > 0)
        --m_numMarks;
    return k_resultOk;
}

int CPitchMarks::GetLastPitchMark() const
{
    return m_numMarks > 0 ? m_records[m_numMarks - 1].position : -1;
}

int CPitchMarks::GetPitchMark(int index) const
{
    return valid(index) ? m_records[index].position : -1;
}

// Distance to the following mark, so the last mark has none: with marks at 100, 180 and 270, index
// 1 gives 90 and index 2 gives -1.
int CPitchMarks::GetPitch(int index) const
{
    if (index < 0 || index > m_numMarks - 2)
        return -1;
    return m_records[index + 1].position - m_records[index].position;
}

int CPitchMarks::GetEstPitch(int index) const
{
    return valid(index) ? static_cast<int>(m_records[index].estPitch) : -1;
}

float CPitchMarks::GetTransientVal(int index) const
{
    return valid(index) ? m_records[index].transientVal : -1.0f;
}

float CPitchMarks::GetEnergy(int index) const
{
    return valid(index) ? m_records[index].energy : -1.0f;
}

float CPitchMarks::GetTonality(int index) const
{
    return valid(index) ? m_records[index].tonality : -1.0f;
}

float CPitchMarks::GetOnset(int index) const
{
    return valid(index) ? m_records[index].onset : -1.0f;
}

int CPitchMarks::GetClosestPitchMarkIdx(int start, int position) const
{
    if (m_numMarks < 2 || start >= m_numMarks - 1)
        return -1;
    if (start < 0)
        start = 0;
    // Differences are taken in 64 bits because two int positions can lie further apart than an int
    // holds.
    long long best = std::llabs(static_cast<long long>(m_records[start].position) - position);
    for (int i = start + 1; i < m_numMarks; ++i)
    {
        const long long distance = std::llabs(static_cast<long long>(m_records[i].position) - position);
        // The first distance that does not shrink ends the search. With marks at 100, 200, 300 and
        // position 240 the distances are 140, 40, 60, so index 1 is returned. A start already past
        // the nearest mark returns start itself.
        if (distance >= best)
            return i - 1;
        best = distance;
    }
    return m_numMarks - 1;
}

int CPitchMarks::GetNextDist(int& index, int minDist) const
{
    if (!valid(index))
        return -1;
    if (minDist < 0)
        return 0;
    // The comparison is strict: with marks at 100, 150, 220, index 0 and minDist 50 the target is
    // 150, so the mark at 150 is passed over, 120 is returned and index becomes 2. On a return of
    // -1 or 0 index stays unchanged.
    const long long target = static_cast<long long>(m_records[index].position) + minDist;
    for (int j = index + 1; j < m_numMarks; ++j)
    {
        if (m_records[j].position > target)
        {
            const int distance = m_records[j].position - m_records[index].position;
            index = j;
            return distance;
        }
    }
    return -1;
}
