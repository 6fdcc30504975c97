#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Verod::Plugin
{
// Keeps which sample each playable key plays, as one property per key on the root of the state
// tree ("sample_id_for_key_index_" and the key index; absent means key index + 1). Every change
// of such a property, and every replacement of the whole state, becomes a binding request to
// the listeners; the processor reports finished bindings back through markAssignedSampleCompleted.
//
// Threads: everything runs on the thread that changes the state tree (the message thread);
// listeners are called synchronously there. No lock of its own.
class BankStateHandler : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleBindingAssignNeeded(int keyIndex, int sampleId) { juce::ignoreUnused(keyIndex, sampleId); }
        virtual void sampleBindingAssignCompleted(int keyIndex, int sampleId) { juce::ignoreUnused(keyIndex, sampleId); }
    };

    explicit BankStateHandler(juce::ValueTree& state);
    ~BankStateHandler() override;

    static juce::Identifier getIdForKeyIndex(int keyIndex);

    // Writes through the tree: a value equal to the stored one raises no request.
    void assignSample(int keyIndex, int sampleId);
    int getSampleForKeyIndex(int keyIndex) const;
    // Drops the key's stored binding so it reads as its default again. True when a binding was
    // stored; its removal has then raised the request for the default sample.
    bool clearAssignment(int keyIndex);
    void markAssignedSampleCompleted(int keyIndex, int sampleId);

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    int keyIndexForProperty(const juce::Identifier& property) const;

    juce::ValueTree& m_state;
    juce::ListenerList<Listener> m_listeners;
};
} // namespace Verod::Plugin
