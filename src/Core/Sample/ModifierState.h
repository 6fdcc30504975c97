#pragma once

#include <bitset>
#include <cstddef>

namespace Verod::Core
{
// Playback modifiers a held note can apply to the sounding voices. The values index
// ModifierState. When both of a pair are held, HalfTime beats DoubleTime and OctaveUp beats
// OctaveDown; the first four form the stretch group, Reverse the inverse group.
enum class ModifierKind
{
    HalfTime = 0,
    DoubleTime = 1,
    OctaveDown = 2,
    OctaveUp = 3,
    Reverse = 4,
};
} // namespace Verod::Core

namespace Verod::Core::Sample
{
// The modifiers whose notes are held; all clear after construction.
class ModifierState
{
public:
    static constexpr std::size_t k_numKinds = 5;

    void enable(ModifierKind kind) { m_flags.set(index(kind)); }
    void disable(ModifierKind kind) { m_flags.reset(index(kind)); }
    bool isOn(ModifierKind kind) const { return m_flags.test(index(kind)); }

private:
    static std::size_t index(ModifierKind kind) { return static_cast<std::size_t>(kind); }

    std::bitset<k_numKinds> m_flags;
};
} // namespace Verod::Core::Sample
