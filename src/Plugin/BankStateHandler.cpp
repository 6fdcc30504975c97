// GCC 12 takes the framework's listener-list iterator, which unlinks itself when the loop ends,
// for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "Plugin/BankStateHandler.h"

#include "Core/Error.h"
#include "Plugin/Constants.h"

#include <array>

namespace Verod::Plugin
{
namespace
{
// Built once: property changes arrive for every key of the state tree, and comparing
// identifiers is a pointer comparison.
const std::array<juce::Identifier, Constants::NUM_PLAYABLE_SAMPLES>& keyIdentifiers()
{
    static const auto identifiers = []
    {
        std::array<juce::Identifier, Constants::NUM_PLAYABLE_SAMPLES> ids;
        for (int key = 0; key < Constants::NUM_PLAYABLE_SAMPLES; ++key)
            ids[static_cast<size_t>(key)] = juce::Identifier("sample_id_for_key_index_" + juce::String(key));
        return ids;
    }();
    return identifiers;
}
} // namespace

BankStateHandler::BankStateHandler(juce::ValueTree& state) : m_state(state)
{
    m_state.addListener(this);
}

BankStateHandler::~BankStateHandler()
{
    m_state.removeListener(this);
}

juce::Identifier BankStateHandler::getIdForKeyIndex(int keyIndex)
{
    if (keyIndex >= 0 && keyIndex < Constants::NUM_PLAYABLE_SAMPLES)
        return keyIdentifiers()[static_cast<size_t>(keyIndex)];
    return "sample_id_for_key_index_" + juce::String(keyIndex);
}

void BankStateHandler::assignSample(int keyIndex, int sampleId)
{
    m_state.setProperty(getIdForKeyIndex(keyIndex), sampleId, nullptr);
}

int BankStateHandler::getSampleForKeyIndex(int keyIndex) const
{
    return static_cast<int>(m_state.getProperty(getIdForKeyIndex(keyIndex), keyIndex + 1));
}

bool BankStateHandler::clearAssignment(int keyIndex)
{
    const auto id = getIdForKeyIndex(keyIndex);
    if (!m_state.hasProperty(id))
        return false;
    m_state.removeProperty(id, nullptr);
    return true;
}

void BankStateHandler::markAssignedSampleCompleted(int keyIndex, int sampleId)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Verod::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    m_listeners.call([keyIndex, sampleId](Listener& l) { l.sampleBindingAssignCompleted(keyIndex, sampleId); });
}

int BankStateHandler::keyIndexForProperty(const juce::Identifier& property) const
{
    const auto& ids = keyIdentifiers();
    for (size_t key = 0; key < ids.size(); ++key)
        if (ids[key] == property)
            return static_cast<int>(key);
    return -1;
}

void BankStateHandler::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root holds bindings; a child tree may carry a property of the same name.
    if (tree != m_state)
        return;
    const int keyIndex = keyIndexForProperty(property);
    if (keyIndex < 0)
        return;
    // A removed property reads as the key's default, so its removal rebinds the default sample.
    const int sampleId = getSampleForKeyIndex(keyIndex);
    m_listeners.call([keyIndex, sampleId](Listener& l) { l.sampleBindingAssignNeeded(keyIndex, sampleId); });
}

void BankStateHandler::valueTreeRedirected(juce::ValueTree&)
{
    for (int keyIndex = 0; keyIndex < Constants::NUM_PLAYABLE_SAMPLES; ++keyIndex)
    {
        const int sampleId = getSampleForKeyIndex(keyIndex);
        m_listeners.call([keyIndex, sampleId](Listener& l) { l.sampleBindingAssignNeeded(keyIndex, sampleId); });
    }
}
} // namespace Verod::Plugin
