#include "Core/Sampler/MidiBinding.h"

#include "Core/Error.h"

namespace Verod::Core::Sampler
{
bool MidiBinding::bind(int note, MidiEvent* event)
{
    if (event == nullptr)
        fatal("Midi event is expected to be a valid object");
    if (isBound(note))
        return false;
    m_events.emplace(note, std::unique_ptr<MidiEvent>(event));
    return true;
}

std::unique_ptr<MidiEvent> MidiBinding::unbind(int note)
{
    auto it = m_events.find(note);
    if (it == m_events.end())
        return nullptr;
    auto event = std::move(it->second);
    m_events.erase(it);
    return event;
}

MidiEvent* MidiBinding::getEvent(int note) const
{
    auto it = m_events.find(note);
    return it == m_events.end() ? nullptr : it->second.get();
}
} // namespace Verod::Core::Sampler
