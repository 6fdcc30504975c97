#pragma once

#include "Core/Music/Key.h"
#include "Core/Phrase/PhrasePlayer.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Core/Sampler/Sampler.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/SampleBankManagerListener.h"
#include "DSP/Base/VerodDspBase.h"
#include "Parameters/DspParamSet.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/PhraseParamSet.h"
#include "Parameters/SampleParamSet.h"
#include "Plugin/BankStateHandler.h"
#include "Plugin/EffectSlots.h"
#include "Plugin/FavoritesManager.h"
#include "Plugin/KeyAndPhraseParameters.h"
#include "Plugin/MacroDspManager.h"
#include "Plugin/MeterSource.h"
#include "Plugin/MidiNoteSelection.h"
#include "Plugin/ModulationBridge.h"
#include "Plugin/OutputStage.h"
#include "Plugin/ParameterLayout.h"
#include "Plugin/PhraseStateHandler.h"
#include "Plugin/Preferences.h"
#include "Plugin/PresetManager.h"
#include "Plugin/SamplePreviewPlayer.h"
#include "Plugin/StateChangeFade.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Verod::Plugin
{

namespace Properties
{
// Creates the bank folder with all missing parents and returns its full path.
std::string getAndEnsureDefaultDownloadLocation();
} // namespace Properties

// The instrument's processor and the root of the running instrument: it owns every engine
// object, declares all parameters, runs the audio block and keeps the persistent state.
//
// Threads: constructed, destroyed and asked for its state on the message thread; prepareToPlay
// and processBlock run on the audio thread and never overlap. The audio thread never waits: it
// only tries the state-load lock, the effect-order lock, the key mutex and the sampler's mutex,
// and reaches the message thread through posted messages guarded by weak references.
class PluginAudioProcessor : public juce::AudioProcessor,
                             public Verod::Core::Sampler::SampleBankManagerListener,
                             private juce::ValueTree::Listener,
                             public Verod::Core::Phrase::PhrasePlayer::Listener,
                             public Verod::Plugin::Meter::MeterSource,
                             public Verod::Plugin::BankStateHandler::Listener
{
public:
    using SwapInstruction = EffectSlots::SwapInstruction;
    static constexpr int REORDER_QUEUE_CAPACITY = EffectSlots::REORDER_QUEUE_CAPACITY;

    PluginAudioProcessor();
    ~PluginAudioProcessor() override;

    const juce::String getName() const override { return "Verod Viduv Rerodo"; }
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override
    {
        m_stateChangeFade.release();
        m_sampler->releaseResources();
    }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    using juce::AudioProcessor::processBlock;
    // Any block size works: a block longer than the prepared size plays as prepared-size pieces.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    // The editor lives above this layer: the application installs how to make it before the
    // first processor is created. Without one, the framework's generic editor stands in.
    using EditorFactory = juce::AudioProcessorEditor* (*)(PluginAudioProcessor&);
    static void setEditorFactory(EditorFactory factory) { s_editorFactory = factory; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The same as setStateInformation, but says whether the bytes were taken: bytes that do
    // not hold a "verod_state" tree change nothing.
    bool loadStateInformation(const void* data, int sizeInBytes);

    const juce::String getInputChannelName(int index) const override { return juce::String(index + 1); }
    const juce::String getOutputChannelName(int index) const override { return juce::String(index + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }

    // Bank manager listener (message thread).
    void onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager&, int) override {}
    void onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager& manager, int bankId) override;

    // Accessors for the editor; everything returned stays owned by the processor.
    ParameterManager& getParameterManager() { return m_parameterManager; }
    Verod::Core::Sampler::SampleBankManager& getSampleBankManager() { return *m_bankManager; }
    Verod::Core::Sampler::Sampler& getSampler() { return *m_sampler; }
    Verod::Core::Phrase::PhrasePlayer& getPhrasePlayer() { return m_phrasePlayer; }
    PhraseStateHandler& getPhraseStateHandler() { return *m_phraseStateHandler; }
    BankStateHandler& getBankStateHandler() { return *m_bankStateHandler; }
    Verod::Preferences& getPreferences() { return m_preferences; }
    PresetManager* getPresetManager() { return m_presetManager.get(); }
    FavoritesManager* getFavoritesManager() { return m_favorites.get(); }
    juce::MidiKeyboardState& getMidiKeyboardState() { return m_keyboardState; }

    // Message thread. What the audio thread decided (parameters an LFO, a link or a phrase end
    // moved; a key or phrase that MIDI selected for the edit page) reaches the parameters, the
    // host and the editor here, 30 times a second from the processor's own timers. An open
    // editor calls it from the ticks of its own clock and holds the timers off meanwhile, which
    // saves the timer and message threads their wakes, 30 times a second.
    // The timers stay off while any deliverer is added (a new editor may come before the old goes).
    static constexpr int AUDIO_DECISIONS_PER_SECOND = 30;
    void deliverAudioDecisions();
    void addAudioDecisionDeliverer();
    void removeAudioDecisionDeliverer();
    bool isPollingAudioDecisions() const { return m_modulation.isPolling() || m_noteSelection->isPolling(); }
    const std::vector<int>& getSampleIds() const { return m_bankIds; }
    float getLatestVolume() const noexcept { return m_outputStage.getLatestVolume(); }
    float getOpacity() const noexcept { return m_outputStage.getOpacity(); }

    const Verod::Core::Music::Key& getSamplerKey();
    void setSamplerKey(const Verod::Core::Music::Key& key);
    int getOctaveOffset() const noexcept { return m_octaveOffset.load(); }

    SampleParamSet& getSampleParameterSet(size_t keyIndex) const { return m_parameters.getSampleParameterSet(keyIndex); }
    PhraseParamSet& getPhraseParameterSet(int phraseIndex) const { return m_parameters.getPhraseParameterSet(phraseIndex); }
    DspParamSet* getDspParameterSet(juce::Identifier type) const { return m_parameters.getDspParameterSet(type); }
    const ParameterManager::ParamData& getMacroParamForIndex(int index) const { return m_parameters.getMacroParam(index); }
    const Verod::Core::Macro::MacroDspHandler& getMacroHandler() const { return m_macroHandler; }
    const ParameterManager::ParamData& getLoPassParam() const { return m_parameters.getGlobalParam(ParameterLayout::LoPass); }
    const ParameterManager::ParamData& getHiPassParam() const { return m_parameters.getGlobalParam(ParameterLayout::HiPass); }
    const ParameterManager::ParamData& getToneParam() const { return m_parameters.getGlobalParam(ParameterLayout::Tone); }
    const ParameterManager::ParamData& getGlobalDryParam() const { return m_parameters.getGlobalParam(ParameterLayout::Dry); }
    const ParameterManager::ParamData& getGlobalWetParam() const { return m_parameters.getGlobalParam(ParameterLayout::Wet); }
    const ParameterManager::ParamData& getOutputParam() const { return m_parameters.getGlobalParam(ParameterLayout::Output); }
    const ParameterManager::ParamData& getDelayMixParam() const { return m_parameters.getDelayMixParam(); }
    const ParameterManager::ParamData& getReverbMixParam() const { return m_parameters.getReverbMixParam(); }
    const ParameterManager::ParamData& getModMixParam() const { return m_parameters.getModMixParam(); }

    juce::Array<juce::var> getDspOrderArray() { return m_effects.getDspOrderArray(); }
    void initOrderArray() { m_effects.initOrderArray(); }
    void writeDspOrderArray(const juce::Array<juce::var>& order) { m_effects.writeDspOrderArray(order); }
    VerodDspBase* getProcessorForType(juce::Identifier type) const { return m_effects.getProcessorForType(type); }
    VerodDspBase* getEffectInSlot(size_t slot) const { return m_effects.getEffectInSlot(slot); }
    int getNumQueuedReorders() const noexcept { return m_effects.getNumQueuedReorders(); }

    int getSampleKeyIndexFromMidiNote(int note) const;
    int getMidiNoteFromSampleKeyIndex(size_t keyIndex) const;

    static juce::File getDataDirectory();
    static juce::File getPresetRootDirectory();
    static juce::File getPresetUserDirectory();
    // Saves the current state under a user preset name; false when nothing was written.
    bool savePreset(juce::String name);
    void loadDefaultPreset();

    // Everything after the voices have rendered into the block: visualiser, effect slots,
    // dry/wet mix and tone, macro chain and output gain. Audio thread; tests drive it with a
    // stereo buffer of their own.
    void processVoiceOutput(juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* hostPlayHead = nullptr);
    void processModulatedDsp(juce::AudioBuffer<float>& buffer);

    // Phrase player listener (audio thread).
    void phraseStarted(int phraseIndex) override;
    void phraseEnded(int phraseIndex) override;

    // Binds a sample of the active bank to a key; the sampler's worker builds the voice and the
    // completion runs on the message thread. Message thread.
    void assignSampleInternal(int keyIndex, int midiNote, int sampleId, std::function<void(bool)> onAssigned);
    // The editor binds a sample to a white key; onAssigned runs with true once the new voice is
    // live. A request that changes nothing, or names no white key, drops onAssigned. Message thread.
    void assignSample(int midiNote, int sampleId, std::function<void(bool)> onAssigned);
    void sampleBindingAssignNeeded(int keyIndex, int sampleId) override;
    // Auditions a whole sample of the active bank after the macro chain. Message thread.
    void startSample(int sampleId);
    void stopPreview();
    bool isPreviewPlaying() const { return m_preview.isPlaying(); }
    // Audio thread: key parameters whose change found the sampler busy are applied again.
    void handleAudioThreadSampleParamSync() { m_keyAndPhraseParameters.applyPendingKeyParameters(); }
    void processSwapInstructions() { m_effects.processSwapInstructions(); }
    int getEffectSubBlockLength() const noexcept { return m_subBlockLength; }

private:
    static inline EditorFactory s_editorFactory = nullptr;
    // The instrument renders left and right whatever the device has.
    static constexpr int k_renderChannels = 2;
    // One block of at most the prepared size on the device's channels: one gets the mean of left
    // and right, channels past the second stay silent. Then the meter's peaks.
    void processOnDeviceChannels(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* hostPlayHead);
    static void clearChannelsPastStereo(juce::AudioBuffer<float>& buffer);
    void recordPeaks(const juce::AudioBuffer<float>& buffer);
    // Whether every event of a block of numSamples lies inside it.
    static bool eventsLieInside(const juce::MidiBuffer& midi, int numSamples);
    // The events of the piece [start, start + length) of a host block into m_pieceMidi, each at a
    // sample inside the piece; the last piece takes those past the block's end as well.
    void collectPieceEvents(const juce::MidiBuffer& midi, int start, int length, bool last);
    // One stereo block of at most the prepared size, rendered in the buffer it is given.
    void processPreparedBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* hostPlayHead);
    // The host's position at the start of one piece of a block longer than prepared.
    struct PiecePlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> position;
        juce::Optional<PositionInfo> getPosition() const override { return position; }
    };
    PiecePlayHead m_piecePlayHead;
    using ModulatedTarget = ModulationBridge::Target;
    void declareParameters();
    // prepareToPlay's work, which may throw.
    void prepareEverything(double sampleRate, int samplesPerBlock);
    void setupMacroDsp(juce::dsp::ProcessSpec& spec);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void readOctaveOffset(const juce::ValueTree& tree);

    // Samples that are not finite, or whose magnitude reaches the limit, become silence; true
    // when there was one.
    static bool silenceRunaway(juce::AudioBuffer<float>& buffer, float limit);
    // Clears the state of every effect and filter after the voices, allocating nothing.
    void resetOutputChain();

    // 1 to 4: thread and stores that the preset library and the preferences share.
    juce::TimeSliceThread m_backgroundThread { "File Watcher Thread" };
    Verod::Preferences m_preferences;
    std::unique_ptr<PresetManager> m_presetManager;
    std::unique_ptr<FavoritesManager> m_favorites;

    std::atomic<bool> m_stateLoaded { false };
    StateChangeFade m_stateChangeFade;
    bool m_isStandalone;

    juce::CriticalSection m_stateLoadLock;

    std::unordered_map<size_t, int> m_keyIndexToNote;
    std::unordered_map<int, size_t> m_noteToKeyIndex;
    std::unordered_map<size_t, size_t> m_phraseNoteToIndex;

    std::unique_ptr<Verod::Core::Sampler::Sampler> m_sampler;
    std::unique_ptr<Verod::Core::Sampler::SampleBankManager> m_bankManager;
    Verod::Core::Phrase::PhrasePlayer m_phrasePlayer;
    Verod::Core::Macro::MacroDspHandler m_macroHandler;
    ParameterManager m_parameterManager;
    // The five parameters the phrase LFOs move, between the audio and the message thread.
    ModulationBridge m_modulation { m_parameterManager };
    EffectSlots m_effects { m_parameterManager, m_modulation, m_phrasePlayer, m_stateLoadLock };
    OutputStage m_outputStage { m_modulation, m_phrasePlayer, m_stateLoadLock };
    // Both handlers and the note selection listen to the parameter manager's state tree.
    std::unique_ptr<PhraseStateHandler> m_phraseStateHandler;
    std::unique_ptr<BankStateHandler> m_bankStateHandler;
    std::unique_ptr<MidiNoteSelection> m_noteSelection;
    int m_audioDecisionDeliverers = 0;

    // Every declared parameter set and record, and the identifiers the modulation bridge points to.
    ParameterLayout m_parameters;
    // The keys' parameters on their voices, the phrases' on the phrase player, and the pitch offsets.
    KeyAndPhraseParameters m_keyAndPhraseParameters { *m_sampler, m_phrasePlayer, m_parameterManager, m_parameters,
                                                      m_keyIndexToNote };

    std::atomic<int> m_octaveOffset { 0 };

    Verod::Core::Sample::SampleRenderContext m_renderContext;
    std::mutex m_keyMutex;
    Verod::Core::Music::Key m_musicalKey;
    Verod::Core::Music::Key m_blockKey;

    double m_lastHostTempo = 120.0;
    bool m_hostWasPlaying = false;
    int m_subBlockLength = 32;
    // Set until a preparation succeeds, while one is under way and when one failed: the blocks
    // play silence, whatever a host hands before it prepared the instrument.
    bool m_playsSilence = true;
    // The longest block the buffers were prepared for, and the events of one piece of a longer one.
    int m_preparedBlockSize = 512;
    // Stack the audio path may reach below processBlock, faulted in on each new audio thread's
    // first block (well inside any host's audio thread stack), and the thread that last did.
    static constexpr std::size_t k_audioStackBytes = 64 * 1024;
    std::thread::id m_stackTouchedFor {};
    static constexpr size_t k_pieceMidiBytes = 16384;
    juce::MidiBuffer m_pieceMidi;
    // Where the stereo block is made for a device with fewer than two channels; prepared size.
    juce::AudioBuffer<float> m_stereoBlock;
    // While a longer block plays as pieces, the peaks of its pieces so far, so the meter shows
    // the whole block's. Audio thread.
    bool m_splittingBlock = false;
    std::optional<std::pair<float, float>> m_splitBlockPeaks;

    juce::MidiKeyboardState m_keyboardState;
    std::vector<int> m_bankIds;

    SamplePreviewPlayer m_preview;
    // The editor's callback of the assignment whose binding request has not arrived yet.
    std::function<void(bool)> m_pendingAssignCallback;

    juce::AudioPlayHead::PositionInfo m_internalPosition;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginAudioProcessor)
};

} // namespace Verod::Plugin
