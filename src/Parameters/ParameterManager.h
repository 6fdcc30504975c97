#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

// The single registry of every host-visible parameter, built over JUCE's parameter tree.
//
// Threads: records and links are declared on the constructing thread before audio starts.
// Values may be read and written from any thread. Listeners run on the thread that made the
// change, under that parameter's own re-entrant lock. Callbacks and links run only on the audio
// thread, inside update(), which never allocates, takes no lock and writes no parameter.
//
// What the audio thread decides itself (a link's result, a phrase LFO's position, a restored
// setting) is its own at once: getValue on the audio thread returns it from then on, until a
// newer change of that parameter reaches the audio thread, whose value it then keeps. The
// parameter, its listeners and the host hear of it when the message thread next runs
// applyPendingAudioWrites. So the sound never depends on when the message thread runs.
//
// One owner for what is set: every change made by someone other than the audio thread (the user,
// a host, an editor, and a state load for every value it carries) counts as a new version of its
// parameter, on the thread that makes it, also a set to the value the parameter holds already. A
// decision of the audio thread records the version it was made against: the last one the audio
// thread had taken in, not what the parameter showed at that moment. A decision is written into
// the parameter, or kept by a save, only while no newer version exists, wherever in a block that
// newer change landed and whenever the message thread runs.
class ParameterManager : public juce::AudioProcessorValueTreeState::Listener
{
    struct AudioWriteSlot;

public:
    // Everything needed to create one parameter; the parameter sets build these.
    struct ParamData
    {
        enum Type : std::int32_t
        {
            Bool = 0,
            Int = 1,
            Float = 2,
            Choice = 3
        };

        Type type = Float;
        juce::String name;
        juce::String id;
        juce::String label;
        juce::StringArray choices;
        juce::NormalisableRange<float> range;
        float defaultValue = 0.0f;
        std::function<juce::String(float, int)> floatToText;
        std::function<float(const juce::String&)> textToFloat;
        std::function<juce::String(bool, int)> boolToText;
        std::function<bool(const juce::String&)> textToBool;
        std::function<juce::String(int, int)> intToText;
        std::function<int(const juce::String&)> textToInt;
        bool isMeta = false;
        bool isAutomatable = true;
        int versionHint = 1;
        juce::AudioProcessorParameter::Category category = juce::AudioProcessorParameter::genericParameter;
        std::function<void(float)> callback;
        // Last value the registry saw on the thread that changed the parameter; links read it
        // as the value before the change being handled.
        float value = 0.0f;
        // Where the audio thread's decisions for this parameter wait for the message thread; set
        // by addParams.
        int audioWriteSlot = -1;

        // Logarithmic frequency range from min to max. Snapping keeps positions within
        // [lowest, highest] of the logarithmic span.
        static juce::NormalisableRange<float> generateFrequencyRange(float min, float max, float lowest, float highest);
    };

    // A rule tying a target parameter to a source, optionally switched by a lock parameter.
    struct LinkInfo
    {
        enum LinkType : std::int32_t
        {
            Copy = 0,
            Offset = 1,
            Mirror = 2,
            MinGap = 3
        };

        enum LinkValue : std::int32_t
        {
            Plain = 0,
            Normalised = 1
        };

        LinkInfo(const juce::String& source, const juce::String& target, const juce::String& lock,
                 LinkType type, LinkValue valueSpace, float minimumGap);
        LinkInfo(const LinkInfo& other);
        LinkInfo& operator=(const LinkInfo& other);

        juce::String sourceId;
        juce::String targetId;
        juce::String lockId; // empty: always on
        LinkType linkType;
        LinkValue linkValue;
        // Offset kept by Offset and Mirror links: a state load writes it on the message thread
        // while the audio thread reads and moves it.
        std::atomic<float> delta { 0.0f };
        float gap;
        bool isCalculating = false; // set while the link is being applied, so it never re-enters itself
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Called on the changing thread while the parameter's listener lock is held.
        virtual void parameterChanged(const juce::String& id, float value) = 0;
    };

    struct LockedListeners
    {
        juce::CriticalSection lock;
        juce::ListenerList<Listener> listeners;
    };

    // Single-writer, single-reader queue of parameters, each named by the index of its slot in
    // the registry's table, so the audio thread reaches a parameter without searching its name.
    struct UpdateFifo
    {
        static constexpr int SIZE = 2048;

        // Writes as many as fit, in order; returns how many were written.
        int addToFIFO(const int* slots, int count);
        // Reads up to count slots, oldest first; returns how many were read.
        int readFromFIFO(int* slots, int count);

        juce::AbstractFifo fifo { SIZE };
        std::array<int, SIZE> buffer {};
    };

    static const juce::String COMPONENT_PARAM_ID;

    ParameterManager();
    ~ParameterManager() override;

    // Links must be declared before addParams: registration marks linked parameters as meta.
    void addLink(LinkInfo link);
    void addParams(juce::Array<ParamData> params, juce::AudioProcessor& processor, const juce::String& stateType,
                   juce::UndoManager* undoManager);

    juce::AudioProcessorValueTreeState& getAPVTS();
    juce::RangedAudioParameter* getParam(const juce::String& id) const;

    // On the audio thread, the value the audio thread decided last (see above) where it has one.
    float getValue(juce::String id) const;
    float getNormalizedValue(juce::String id) const;

    // A parameter found by name once, after addParams, and then read as getValue and
    // getNormalizedValue read it, without a search by name: what the audio thread reads every
    // block. A default reader, or one for an identifier that is not registered, reads 0.
    class Reader
    {
    public:
        Reader() = default;
        bool isValid() const noexcept { return m_slot != nullptr; }
        bool operator==(const Reader& other) const noexcept { return m_slot == other.m_slot; }

    private:
        friend class ParameterManager;
        explicit Reader(const AudioWriteSlot* slot) : m_slot(slot) {}
        const AudioWriteSlot* m_slot = nullptr;
    };
    Reader findReader(const juce::String& id) const;
    float getValue(const Reader& reader) const;
    float getNormalizedValue(const Reader& reader) const;
    void setValue(const juce::String& id, float value, bool notifyHost) const;
    void setNormValue(const juce::String& id, float position, bool notifyHost) const;
    void resetParamToDefault(const juce::String& id) const;
    void beginChangeGesture(const juce::String& id) const;
    void endChangeGesture(const juce::String& id) const;

    // Unregistered identifiers throw std::out_of_range.
    void addParameterListener(juce::StringRef id, Listener* listener);
    void removeParameterListener(juce::StringRef id, Listener* listener);

    // The parameter tree's change handler; any thread.
    void parameterChanged(const juce::String& id, float value) override;

    // Audio thread, at the start of every block: replays changes made elsewhere and runs each
    // changed parameter's callback once.
    void update();

    // Writes the whole state, replacing the block's contents: each parameter as the sound has it,
    // what the audio thread decided included, except that a parameter the audio thread holds for
    // a while (holdNormValueFromAudioThread) is saved with the value the user set.
    void saveState(juce::MemoryBlock& destination) const;
    // Replaces the state. Bytes that do not hold a tree of the state's type are refused: the
    // current state stays and false is returned. The audio thread re-reads every parameter in its
    // next update as the load brought it, and nothing it decided before then is written over the
    // loaded values; a change made after the load and before that update follows it as a change.
    bool loadState(const void* data, int sizeInBytes);
    // Audio thread: whether the last update took in a state load, every parameter re-read.
    bool updateTookInALoad() const noexcept { return m_tookInLoad; }
    void loadLinkDeltas();

    float setLinkDelta(LinkInfo& link, float delta) const;
    void checkAndCalculateLinks(const juce::String& id);

    // Audio thread: a value the sound uses from now on, as a change made here would be (its links
    // follow at once and its callback runs in the next update), while the parameter itself is
    // written later by applyPendingAudioWrites, telling the host when notifyHost is set.
    void setNormValueFromAudioThread(const juce::String& id, float position, bool notifyHost);
    void setValueFromAudioThread(const juce::String& id, float value, bool notifyHost);
    // Audio thread: as setNormValueFromAudioThread (quietly), for a value that only holds the
    // parameter for a while, such as a phrase LFO's position. Until the audio thread decides this
    // parameter otherwise or a change made elsewhere reaches it, a saved state holds userValue
    // (plain), the value the user set. A parameter a link moves because of the held value is held
    // too, with the value it had.
    void holdNormValueFromAudioThread(const juce::String& id, float position, float userValue);
    // Audio thread: the user's value of a parameter held as above, or NaN when none holds it.
    float getHeldUserValue(const Reader& reader) const;
    // Audio thread: the parameter goes on sounding as it does, held as above with userValue as
    // the value a save keeps. Nothing else changes: no link runs and no callback is due.
    void holdUserValueFromAudioThread(const Reader& reader, float userValue);
    // Audio thread: as setValueFromAudioThread telling the host, without running the value's
    // links: for values put back together that keep their links among themselves already.
    void putBackFromAudioThread(const juce::String& id, float value);

    // What the minimum gaps between two parameters make of other's value (plain) when moved is set
    // to movedValue while other is at otherValue, as a change made on the audio thread would push
    // it. Any thread; reads only the two values given and the links' locks.
    float linkedValue(const Reader& moved, float movedValue, const Reader& other, float otherValue) const;

    // Hears, on the audio thread, of each change made by someone other than the audio thread (the
    // user, a host, an editor) once the change has reached it and its links have run: value is
    // what it plays from then on. Not told of what the audio thread decides itself, nor of the
    // values a state load brings.
    class ChangeObserver
    {
    public:
        virtual ~ChangeObserver() = default;
        virtual void changeReachedAudioThread(const Reader& parameter, float value) = 0;
        // In the update that takes in a state load, once every parameter holds the loaded value and
        // before the changes made since the load reach the audio thread.
        virtual void stateLoadReachedAudioThread() {}
    };
    // Before the audio starts, or once it has stopped; nullptr for none.
    void setChangeObserver(ChangeObserver* observer) noexcept { m_changeObserver = observer; }

    // Message thread, a few dozen times a second: writes what the audio thread decided into the
    // parameters, unless a newer version of the parameter exists than the one the decision was
    // made against (someone set it since, or a state was loaded). These writes reach the listeners
    // and the host only: the audio thread already plays them.
    void applyPendingAudioWrites();

private:
    // Returns whether the parameter is new.
    bool addParam(ParamData param);
    void handleChange(const juce::String& id, float value, bool madeOnThisThread);
    // A set the tree never passed on, as it drops one equal to the value the parameter holds: it
    // is the user's all the same, a new version of the parameter.
    void reportUnheardSet(const juce::String& id);
    // Hears every set that tells the host, equal or not, on the setting thread. Added to each
    // parameter before the tree's own adapter, so it runs after the adapter has passed a set on.
    struct SetListener final : juce::AudioProcessorParameter::Listener
    {
        explicit SetListener(ParameterManager& manager) : owner(manager) {}
        void parameterValueChanged(int parameterIndex, float) override;
        void parameterGestureChanged(int, bool) override {}
        ParameterManager& owner;
    };
    SetListener m_setListener { *this };
    // The registered identifier of each parameter, by its index in the processor; fixed at set-up.
    std::vector<const juce::String*> m_idOfParameterIndex;
    bool isAudioThread() const;
    float currentValue(const juce::String& id) const;
    float currentValueIn(LinkInfo::LinkValue space, const juce::String& id) const;
    void setLinkedValue(const LinkInfo& link, const juce::String& id, float value);
    // The user's value of a held parameter once the link has pushed it (as a plain value) to pushed.
    static float linkedUserValue(const LinkInfo& link, const juce::String& id, float userValue, float pushed);
    void publishPendingLinkDeltas() const;
    // The state property that keeps a locked link's offset.
    static juce::String linkDeltaPropertyName(const LinkInfo& link);
    void decideOnAudioThread(const juce::String& registeredId, ParamData& record, float position, bool notifyHost,
                             float heldUserValue = std::numeric_limits<float>::quiet_NaN(), bool runsLinks = true);
    // The position a link's value in its space (plain or normalised) gives the parameter.
    static float linkPosition(const LinkInfo& link, const ParamData& record, const juce::RangedAudioParameter& parameter,
                              float value);
    float treeValue(const juce::String& id) const;
    void discardPendingAudioWrites();
    ChangeObserver* m_changeObserver = nullptr;

    // Where an offset written on the audio thread waits until the next save writes it into
    // the state tree, so the audio thread never touches the tree itself. Links sharing a lock
    // share one slot, as they share one stored property.
    struct LinkDeltaSlot
    {
        juce::String propertyName;
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    std::atomic<bool> m_skipLinks { false };
    juce::AudioProcessorValueTreeState::ParameterLayout m_layout;
    std::unique_ptr<juce::AudioProcessorValueTreeState> m_apvts;
    UpdateFifo m_pendingFifo;
    UpdateFifo m_audioFifo;
    std::map<juce::String, ParamData> m_params;
    std::map<juce::String, LockedListeners> m_listeners;
    juce::Array<LinkInfo> m_links;
    std::atomic<juce::Thread::ThreadID> m_audioThreadId { nullptr };

    // A full queue must not lose a change: the overflowing side raises its flag and the next
    // update treats every parameter as changed.
    std::atomic<bool> m_pendingOverflow { false };
    std::atomic<bool> m_audioOverflow { false };

    // Counts state loads: odd while one replaces the tree (message thread). Every decision of the
    // audio thread carries the count its block began with; one from before the latest load is
    // never written, nor saved, over the loaded values.
    std::atomic<std::uint32_t> m_loadSequence { 0 };
    // Audio thread only: the last complete load every parameter was re-read for, the count this
    // block's decisions carry, and whether the last update took in a load.
    std::uint32_t m_adoptedLoad = 0;
    std::uint32_t m_blockLoad = 0;
    bool m_tookInLoad = false;
    // Audio thread only: set while the links of a held value run.
    bool m_linkingHeldValue = false;

    // The audio thread's decisions for one parameter. The audio thread alone writes sequence,
    // position, version, notifyHost, heldUserValue and load, as a sequence lock (sequence
    // is odd meanwhile), so the message thread reads them as one decision without either side
    // waiting.
    struct AudioWriteSlot
    {
        const juce::String* id = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<float> position { 0.0f };
        // The parameter's version (userVersion) the audio thread had taken in when it decided:
        // a newer one when the message thread comes to write means someone set it since.
        std::atomic<std::uint32_t> version { 0 };
        std::atomic<bool> notifyHost { false };
        // The plain value a save keeps while the decision only holds the parameter (NaN: none;
        // the audio thread also reads it as whether it holds the parameter now), and the load
        // count the deciding block began with.
        std::atomic<float> heldUserValue { std::numeric_limits<float>::quiet_NaN() };
        std::atomic<std::uint32_t> load { 0 };
        // The last decision the message thread handled (written there only).
        std::atomic<std::uint32_t> handled { 0 };
        // Counts the changes made by anyone but the audio thread and the message thread's writes
        // of its decisions; raised on the changing thread once the parameter holds the value.
        std::atomic<std::uint32_t> userVersion { 0 };
        // The value the latest state load brought (plain), kept apart from changes made after it.
        std::atomic<float> loadedValue { std::numeric_limits<float>::quiet_NaN() };
        // Audio thread only: the version whose value the audio thread has taken in.
        std::uint32_t appliedVersion = 0;
        // Audio thread only: the value the audio thread plays, once it has decided or received one.
        float plain = 0.0f;
        bool decided = false;
        // Audio thread only: the parameter's record, and whether its callback is due in this update.
        ParamData* record = nullptr;
        bool changed = false;
        // Fixed at set-up, so the audio thread never looks a parameter up by name: the tree's
        // value of the parameter, and whether any link names it.
        std::atomic<float>* treeValue = nullptr;
        bool linked = false;
    };
    std::unique_ptr<AudioWriteSlot[]> m_audioWriteSlots;
    int m_numAudioWriteSlots = 0;
    // The parameters whose callbacks run in this update, in the order their changes came; room
    // for every parameter is reserved at set-up. A flag in the slot keeps each in once, so a state
    // load that changes them all costs one pass, not a search per change.
    std::vector<AudioWriteSlot*> m_changedSlots;

    // One consistent read of a slot's last decision (message thread); false when the audio
    // thread kept changing it throughout.
    struct Decision
    {
        std::uint32_t sequence = 0;
        float position = 0.0f;
        std::uint32_t version = 0;
        float heldUserValue = 0.0f;
        std::uint32_t load = 0;
        bool notifyHost = false;
    };
    static bool readDecision(const AudioWriteSlot& slot, Decision& decision);
    bool isFromTheLatestLoad(const Decision& decision) const;
    // Whether nobody set the parameter since the decision was made.
    bool isUnsetSince(const AudioWriteSlot& slot, const Decision& decision) const;
    // Whether the message thread would write this unhandled decision: it is from since the latest
    // load, not withdrawn, and nobody set the parameter after it.
    bool isWritable(const AudioWriteSlot& slot, const Decision& decision) const;
    // The plain value a save keeps for the parameter.
    float valueToSave(const AudioWriteSlot& slot) const;

    AudioWriteSlot* slotOf(const juce::String& registeredId) const;
    int indexOf(const AudioWriteSlot& slot) const;
    // Audio thread: what a change made on another thread does here (the links, the value the
    // links see next, the callback), as a change made here would.
    void replayOnAudioThread(AudioWriteSlot& slot, bool toldWhenUnchanged = true);
    void adoptOnAudioThread(AudioWriteSlot& slot);
    // After a state load, before any other change of the update: the loaded value, taken in as
    // the state holds it (the loaded values keep their links among themselves), its callback due
    // where it differs from what the audio thread played.
    void rereadOnAudioThread(AudioWriteSlot& slot);
    void finishChangeOnAudioThread(AudioWriteSlot& slot);
    void tellChangeObserver(const AudioWriteSlot& slot) const;
    // Writes a decision for the message thread to pick up, as one step the message thread never
    // sees half done; it is made against the version the audio thread has taken in.
    static void writeDecision(AudioWriteSlot& slot, float position, bool notifyHost, float heldUserValue,
                              std::uint32_t load);
    // A change made by someone other than the audio thread: a new version of the parameter.
    static void countUserChange(AudioWriteSlot& slot) noexcept;
    float currentValue(const AudioWriteSlot& slot) const;
    // Queues the parameter's callback for this update, once.
    void markChanged(AudioWriteSlot& slot);
    // Parameters declared since the last addParams, queued there once their slots exist.
    std::vector<const juce::String*> m_declaredUnqueued;

    std::unique_ptr<LinkDeltaSlot[]> m_linkDeltaSlots;
    juce::Array<int> m_linkDeltaSlotOfLink;

    JUCE_DECLARE_NON_COPYABLE(ParameterManager)
};
