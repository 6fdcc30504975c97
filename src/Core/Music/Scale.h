#pragma once

#include "Core/Music/Interval.h"

#include <initializer_list>
#include <vector>

namespace Verod::Core::Music
{

// An ordered list of intervals, fixed at construction.
class Scale
{
public:
    Scale(std::initializer_list<Interval> intervals) : m_intervals(intervals) {}

    const std::vector<Interval>& getIntervals() const noexcept { return m_intervals; }

private:
    std::vector<Interval> m_intervals;
};

// Internal linkage: every source file that includes this header builds its own copies,
// before the key tables of Key.h that copy them.
static const Scale MajorScale { 0, 2, 4, 5, 7, 9, 11 };
static const Scale MinorScale { 0, 2, 3, 5, 7, 8, 10 }; // natural minor

} // namespace Verod::Core::Music
