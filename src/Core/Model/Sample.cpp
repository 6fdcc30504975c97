/*
 * Stores a sample's metadata by moving the strings and the key from its by-value parameters into
 * the members; an optional that arrives empty stays empty.
 */
#include "Core/Model/Sample.h"

#include <utility>

namespace Verod::Core::Model
{

Sample::Sample(int id,
               std::string name,
               std::string audio,
               std::optional<int> bpm,
               std::optional<Model::Key> key,
               std::optional<float> gain,
               std::optional<bool> percussive)
    : Id(id)
    , Name(std::move(name))
    , Audio(std::move(audio))
    , Bpm(bpm)
    , Key(std::move(key))
    , Gain(gain)
    , Percussive(percussive)
{
}

} // namespace Verod::Core::Model
