#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The single registry of every host-visible parameter, built over JUCE's parameter tree.
//
// Threads: records and links are declared on the constructing thread before audio starts.
// Values may be read and written from any thread. Listeners run on the thread that made the
// change, under that parameter's own re-entrant lock. Callbacks and links run only on the audio
// thread, inside update(), which never allocates, takes no lock and writes no parameter: what
// a link writes there waits for applyPendingLinkWrites on the message thread.
class ParameterManager : public juce::AudioProcessorValueTreeState::Listener
{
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
        // Where this parameter's link results wait for the message thread; set by addParams.
        int linkWriteSlot = -1;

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

    // Single-writer, single-reader queue of identifiers. All slots exist from construction on,
    // so writing one is a reference-count change, never an allocation.
    struct UpdateFifo
    {
        static constexpr int SIZE = 2048;

        UpdateFifo();

        // Writes as many as fit, in order; returns how many were written.
        int addToFIFO(const juce::String* ids, int count);
        // Reads up to count identifiers, oldest first; returns how many were read.
        int readFromFIFO(juce::String* ids, int count);

        juce::AbstractFifo fifo { SIZE };
        juce::Array<juce::String> buffer;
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

    float getValue(juce::String id) const;
    float getNormalizedValue(juce::String id) const;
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

    // Writes the whole state, with the latest parameter values, replacing the block's contents.
    void saveState(juce::MemoryBlock& destination) const;
    // Replaces the state. Bytes that do not hold a tree of the state's type are refused: the
    // current state stays and false is returned.
    bool loadState(const void* data, int sizeInBytes);
    void loadLinkDeltas();

    float setLinkDelta(LinkInfo& link, float delta) const;
    void checkAndCalculateLinks(const juce::String& id);

    // Message thread, a few dozen times a second: writes (and tells the host) what the links
    // decided on the audio thread.
    void applyPendingLinkWrites();

private:
    void addParam(ParamData param);
    void handleChange(const juce::String& id, float value, bool madeOnThisThread);
    bool isAudioThread() const;
    float currentValue(const juce::String& id) const;
    float currentValueIn(LinkInfo::LinkValue space, const juce::String& id) const;
    void setLinkedValue(const LinkInfo& link, const juce::String& id, float value);
    void publishPendingLinkDeltas() const;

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
    juce::StringArray m_changedIds;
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

    // Link results from the audio thread to the message thread: one slot per parameter holding
    // only the latest decision, so a burst of blocks can neither fill it nor lose the last result.
    struct LinkWriteSlot
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        std::atomic<float> position { 0.0f };
        std::atomic<bool> pending { false };
    };
    std::unique_ptr<LinkWriteSlot[]> m_linkWriteSlots;
    int m_numLinkWriteSlots = 0;

    std::unique_ptr<LinkDeltaSlot[]> m_linkDeltaSlots;
    juce::Array<int> m_linkDeltaSlotOfLink;

    JUCE_DECLARE_NON_COPYABLE(ParameterManager)
};
