#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <mutex>
#include <optional>

// The preset library. A preset file holds exactly the bytes of the processor's host state, so
// loading a preset restores a state from the file and saving one writes the current state.
// Presets are grouped into categories by their first folder below the root; a rescan every
// second on the background thread keeps the library current.
//
// Threads: the library is shared by the message thread and the background thread (timed
// rescans) under m_libraryLock. Listener calls, state-tree changes and preset loads happen on
// the message thread only; a background rescan reaches them through posted messages. The
// current preset and the loading and saving flags belong to the message thread.
class PresetManager : public juce::ValueTree::Listener, public juce::TimeSliceClient
{
public:
    // One preset; copied by value.
    struct Preset
    {
        Preset();
        Preset(juce::File presetFile, juce::Identifier presetName, juce::Identifier presetCategory);

        const juce::Identifier& getPresetName() const { return name; }
        const juce::Identifier& getPresetCategory() const { return category; }

        bool operator==(const Preset& other) const;
        bool operator!=(const Preset& other) const { return ! operator==(other); }
        // Presets order by name, the order of the "All" list.
        bool operator<(const Preset& other) const;

        juce::File file;
        juce::Identifier name;
        juce::Identifier category;
    };

    struct Category
    {
        juce::Identifier name;
        std::map<juce::String, Preset> presets;
    };

    class PresetManagerListener
    {
    public:
        virtual void presetChanged(const Preset& /*current*/) {}
        virtual void presetListChanged() {}

    protected:
        ~PresetManagerListener() = default;
    };

    static const juce::Identifier UserCat;
    static const juce::Identifier AllCat;
    static const juce::Identifier Invalid;
    static const juce::Identifier Space;
    static const juce::Identifier CurrPresetTreeId;
    static const juce::Identifier CurrPresetFileId;
    static const juce::Identifier CurrPresetCatId;

    // The processor gives its state through getStateInformation / setStateInformation and its
    // state tree through the parameter tree. extensions is a ";"-separated list such as
    // ".cvp;.cvlp"; the first one names saved presets. thread may be null (no timed rescans).
    PresetManager(juce::AudioProcessor& processor,
                  juce::AudioProcessorValueTreeState& parameters,
                  juce::File root,
                  const juce::String& extensions,
                  juce::TimeSliceThread* thread);
    ~PresetManager() override;

    // Adds the listener (once) and at once tells it the current preset.
    void addListener(PresetManagerListener* listener);
    void removeListener(PresetManagerListener* listener);

    // False, with nothing changed, for a missing, empty or unreadable file or one that holds
    // no state of this processor.
    bool loadPreset(const Preset& preset);
    // Replaces the file atomically; false leaves any previous file of that name intact.
    bool savePreset(const juce::File& file);
    void incrementPreset(bool next);

    const Preset& getCurrentPreset() const { return m_currentPreset; }
    juce::StringArray getCategories() const;
    int getNumCategories() const;
    juce::Array<Preset> getPresetsInCategory(juce::Identifier category) const;
    bool isCurrentlyLoadingPreset() const { return m_isLoading; }

    Preset createPresetFromFile(const juce::File& file);
    juce::Identifier getCatFromLocation(const juce::File& file);
    void setCurrentPreset(const juce::File& file, const juce::String& category);
    Preset findMatchingPreset(const Preset& preset);

    // The file a user preset of this name is saved to: the name, made a legal single file
    // name, in the "Saved Presets" folder, with the first extension appended (so "Take 1.5"
    // gives "Take 1.5.cvp"). An empty file when nothing legal is left of the name.
    juce::File getUserPresetFile(const juce::String& presetName) const;

    bool search();
    bool pruneDeleted();
    void rescanAndUpdate();
    int useTimeSlice() override;

private:
    juce::TimeSliceThread* m_thread;
    juce::AudioProcessor& m_processor;
    juce::AudioProcessorValueTreeState& m_parameters;
    juce::ListenerList<PresetManagerListener> m_listeners;
    mutable juce::ReadWriteLock m_libraryLock;
    std::map<juce::String, Category> m_library;
    Preset m_currentPreset;
    bool m_isLoading = false;
    bool m_isSaving = false;
    const juce::File m_root;
    const juce::String m_extensions;

    // Rescans come from the background thread and from state-tree changes on the message
    // thread; running them one at a time keeps the library walk and its removals consistent.
    std::mutex m_rescanMutex;
    // Lets posted messages find out whether the manager still exists.
    juce::WeakReference<PresetManager> m_weakSelf;

    juce::String buildWildcard() const;
    bool holdsStateOfThisProcessor(const void* data, size_t size) const;
    std::optional<Preset> choosePresetToStepTo(bool next) const;
    void handleCurrentPresetTree(const juce::ValueTree& tree);
    void postPresetListChanged();
    void postCurrentPresetRematch();

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};
