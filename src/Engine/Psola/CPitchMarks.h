#pragma once

#include "Engine/Memory/vezAllocator.h"

#include <cstdint>

// One pitch mark: six 32-bit fields without gaps (arrays of them cross the interface).
struct BSampleInfoEntry
{
    std::int32_t position;
    float energy;
    float transientVal;
    float tonality;
    float onset;
    float estPitch;
};
static_assert(sizeof(BSampleInfoEntry) == 24, "pitch-mark records are exchanged as raw arrays");

// Ordered store of pitch marks shared by the PSOLA analysis (which appends) and the PSOLA
// synthesis (which reads). Sized once up front; appending beyond the size grows it by one record,
// which the engine avoids by sizing generously. One thread at a time.
class CPitchMarksIf
{
public:
    // 0, or 1000001 when memory runs out.
    static int CreateInstance(CPitchMarksIf*& out);
    static int DestroyInstance(CPitchMarksIf* marks);

    virtual ~CPitchMarksIf() = default;

    virtual int Reset() = 0;
    virtual int FlushPitchMarks(int keep) = 0;
    virtual int GenerateInitialBuffers(int capacity) = 0;
    virtual int GetPitchMarkBuffer(BSampleInfoEntry*& out) = 0;
    virtual int GetNumOfMarks() const = 0;
    virtual int PutBuffers(const BSampleInfoEntry* records, int count) = 0;
    virtual int AddPitchMark(int position, float tonality, float energy, float transientVal, float onset) = 0;
    virtual int AddPitchMark(int position, float tonality, float energy, float transientVal, float onset,
                             float estPitch) = 0;
    virtual int RemoveLastMark() = 0;
    virtual int GetLastPitchMark() const = 0;
    virtual int GetPitchMark(int index) const = 0;
    virtual int GetPitch(int index) const = 0;
    virtual int GetEstPitch(int index) const = 0;
    virtual float GetTransientVal(int index) const = 0;
    virtual float GetEnergy(int index) const = 0;
    virtual float GetTonality(int index) const = 0;
    virtual float GetOnset(int index) const = 0;
    virtual int GetClosestPitchMarkIdx(int start, int position) const = 0;
    virtual int GetNextDist(int& index, int minDist) const = 0;
};

class CPitchMarks : public CPitchMarksIf, public vezAllocatedObject
{
public:
    CPitchMarks() = default;
    ~CPitchMarks() override;

    CPitchMarks(const CPitchMarks&) = delete;
    CPitchMarks& operator=(const CPitchMarks&) = delete;

    int Reset() override;
    // keep must lie in 0 .. GetNumOfMarks().
    int FlushPitchMarks(int keep) override;
    // Works once per store: 5000002 afterwards.
    int GenerateInitialBuffers(int capacity) override;
    int GetPitchMarkBuffer(BSampleInfoEntry*& out) override;
    int GetNumOfMarks() const override { return m_numMarks; }
    // 5000003 when the store grew by appending to a size other than count.
    int PutBuffers(const BSampleInfoEntry* records, int count) override;
    int AddPitchMark(int position, float tonality, float energy, float transientVal, float onset) override;
    int AddPitchMark(int position, float tonality, float energy, float transientVal, float onset,
                     float estPitch) override;
    int RemoveLastMark() override;
    int GetLastPitchMark() const override;
    int GetPitchMark(int index) const override;
    int GetPitch(int index) const override;
    int GetEstPitch(int index) const override;
    float GetTransientVal(int index) const override;
    float GetEnergy(int index) const override;
    float GetTonality(int index) const override;
    float GetOnset(int index) const override;
    // Nearest mark to position, searched forward from start (distances fall, then rise; a tie
    // keeps the earlier mark). -1 with fewer than two marks or a start at the last mark.
    int GetClosestPitchMarkIdx(int start, int position) const override;
    // Distance from mark index to the first mark more than minDist beyond it; moves index there.
    int GetNextDist(int& index, int minDist) const override;

    int GetCapacity() const { return m_capacity; }

private:
    bool valid(int index) const { return index >= 0 && index < m_numMarks; }

    int m_capacity = 0;
    int m_numMarks = 0;
    BSampleInfoEntry* m_records = nullptr;
    bool m_buffersGenerated = false;
};
