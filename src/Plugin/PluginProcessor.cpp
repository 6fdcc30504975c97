#include "Plugin/PluginProcessor.h"

#include "Core/Error.h"
#include "Core/Util/ResidentMemory.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Modulation/VerodModulation.h"
#include "Plugin/Constants.h"
#include "Plugin/MacroChain.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace Verod::Plugin
{

namespace
{
using Verod::Core::Music::Key;
using Verod::Core::Music::NoteName;

constexpr std::array<int, 14> k_keyNotes { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
constexpr std::array<int, 5> k_phraseNotes { 61, 63, 66, 68, 70 };

const juce::Identifier& k_processorOrderId = EffectSlots::k_processorOrderId;
const juce::Identifier k_keyNoteId { "musical_key_note" };
const juce::Identifier k_keyScaleId { "musical_key_scale" };

const juce::String k_presetExtensions { ".cvp;.cvlp" };

// The latency the host compensates: 5 ms as a single-precision value, rounded up.
constexpr double k_latencySeconds = 0.005000000353902578;

// The rates the instrument is built for; a preparation at any other leaves it silent.
constexpr double k_lowestRate = 8000.0;
constexpr double k_highestRate = 384000.0;
// The tempos hosts offer. A play head's tempo outside them is taken as the nearest; one that is
// not a positive number as no tempo.
constexpr double k_slowestHostTempo = 1.0;
constexpr double k_fastestHostTempo = 1000.0;

// A million times full scale (+120 dBFS): the loudest keys with every gain at its top stay
// decades below it, so an output past it is a chain that has run away, not a sound.
constexpr float k_runawayLevel = 1.0e6f;

std::optional<double> usableTempo(const juce::Optional<double>& bpm)
{
    if (!bpm || !std::isfinite(*bpm) || !(*bpm > 0.0))
        return std::nullopt;
    return std::clamp(*bpm, k_slowestHostTempo, k_fastestHostTempo);
}

// The host's position moved on by a number of samples, as the host would report it for a block
// starting there. A stopped transport stays where it is.
juce::Optional<juce::AudioPlayHead::PositionInfo> positionAfter(juce::Optional<juce::AudioPlayHead::PositionInfo> position,
                                                                int samples, double sampleRate)
{
    if (!position || !position->getIsPlaying() || samples <= 0 || !(sampleRate > 0.0))
        return position;
    const double seconds = samples / sampleRate;
    if (const auto time = position->getTimeInSamples())
        position->setTimeInSamples(*time + samples);
    if (const auto time = position->getTimeInSeconds())
        position->setTimeInSeconds(*time + seconds);
    const auto bpm = position->getBpm();
    const auto ppq = position->getPpqPosition();
    if (!bpm || !ppq)
        return position;
    const double newPpq = *ppq + seconds * *bpm / 60.0;
    position->setPpqPosition(newPpq);
    const auto signature = position->getTimeSignature();
    const auto barStart = position->getPpqPositionOfLastBarStart();
    if (signature && barStart && signature->numerator > 0 && signature->denominator > 0)
    {
        const double barLength = 4.0 * signature->numerator / signature->denominator;
        const auto bars = std::floor((newPpq - *barStart) / barLength);
        if (bars >= 1.0)
        {
            position->setPpqPositionOfLastBarStart(*barStart + bars * barLength);
            if (const auto count = position->getBarCount())
                position->setBarCount(*count + static_cast<int64_t>(bars));
        }
    }
    return position;
}

Key keyFromState(int note, bool isMajor)
{
    const auto root = static_cast<NoteName>(juce::jlimit(0, 11, note));
    return isMajor ? Key(root, Verod::Core::Music::MajorScale) : Key(root, Verod::Core::Music::MinorScale);
}
} // namespace

namespace Properties
{
std::string getAndEnsureDefaultDownloadLocation()
{
    auto folder = PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
    folder.createDirectory();
    return folder.getFullPathName().toStdString();
}
} // namespace Properties

PluginAudioProcessor::PluginAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      m_preferences(getDataDirectory().getChildFile("settings.pref").getFullPathName(), &m_backgroundThread),
      m_isStandalone(juce::JUCEApplicationBase::isStandaloneApp()),
      m_sampler(std::make_unique<Verod::Core::Sampler::Sampler>()),
      m_bankManager(std::make_unique<Verod::Core::Sampler::SampleBankManager>()),
      m_musicalKey(NoteName::C, Verod::Core::Music::MajorScale),
      m_blockKey(NoteName::C, Verod::Core::Music::MajorScale)
{
    for (size_t keyIndex = 0; keyIndex < k_keyNotes.size(); ++keyIndex)
    {
        m_keyIndexToNote.emplace(keyIndex, k_keyNotes[keyIndex]);
        m_noteToKeyIndex.emplace(k_keyNotes[keyIndex], keyIndex);
    }
    for (size_t phrase = 0; phrase < k_phraseNotes.size(); ++phrase)
        m_phraseNoteToIndex.emplace(static_cast<size_t>(k_phraseNotes[phrase]), phrase);

    // The sampler hears of a bank change first and drops its voices before the keys are bound anew.
    m_bankManager->registerListener(m_sampler.get());
    m_bankManager->registerListener(this);

    for (size_t phrase = 0; phrase < k_phraseNotes.size(); ++phrase)
        m_phrasePlayer.setPhraseNote(static_cast<int>(phrase), k_phraseNotes[phrase]);
    m_phrasePlayer.addListener(this);

    declareParameters();
    m_keyAndPhraseParameters.attach();
    m_modulation.attach(m_parameters.getModulatedIds(), m_parameters.getPhraseParameterSets());
    m_parameterManager.getAPVTS().state.addListener(this);

    auto& state = m_parameterManager.getAPVTS().state;
    const std::array<std::pair<const juce::Identifier*, float>, 7> lfos {
        { { &Constants::DELAY_LFO_ID, 0.0f }, { &Constants::PITCH_LFO_ID, 0.5f }, { &Constants::MOD_LFO_ID, 0.0f },
          { &Constants::VOL_LFO_ID, 1.0f }, { &Constants::REVERB_LFO_ID, 0.0f }, { &Constants::HICUT_LFO_ID, 1.0f },
          { &Constants::LOCUT_LFO_ID, 0.0f } }
    };
    m_phraseStateHandler = std::make_unique<PhraseStateHandler>(state, m_phrasePlayer);
    for (const auto& [lfo, defaultValue] : lfos)
        m_phraseStateHandler->registerLfoState(*lfo, defaultValue);
    for (const auto& [lfo, defaultValue] : lfos)
        m_phrasePlayer.registerLfoState(*lfo);
    m_phraseStateHandler->initialUpdate();

    m_bankStateHandler = std::make_unique<BankStateHandler>(state);
    m_bankStateHandler->addListener(this);
    // A key's voice rebuilt by the sampler itself (a new rate or channel count, memory back after
    // a shortage) completes its binding again, so what shows the key's sample finds it back.
    m_sampler->setOnVoiceRebuilt([weak = juce::WeakReference<PluginAudioProcessor>(this)](int note, int sampleId)
    {
        auto* processor = weak.get();
        if (processor == nullptr)
            return;
        const auto key = processor->m_noteToKeyIndex.find(note);
        if (key == processor->m_noteToKeyIndex.end())
            return;
        // A later assignment names another sample for the key; its own completion follows.
        const int keyIndex = static_cast<int>(key->second);
        if (processor->m_bankStateHandler->getSampleForKeyIndex(keyIndex) == sampleId)
            processor->m_bankStateHandler->markAssignedSampleCompleted(keyIndex, sampleId);
    });

    m_noteSelection = std::make_unique<MidiNoteSelection>(state);
    for (const auto& [keyIndex, note] : m_keyIndexToNote)
        m_noteSelection->setKeyNote(note, static_cast<int>(keyIndex));
    for (const auto& [note, phrase] : m_phraseNoteToIndex)
        m_noteSelection->setPhraseNote(static_cast<int>(note), static_cast<int>(phrase));

    initOrderArray();

    // A folder that could not be made (a file in its place, no permission) is reported by the
    // scan and leaves the instrument without banks.
    const std::filesystem::path bankFolder { Properties::getAndEnsureDefaultDownloadLocation() };
    m_bankIds = m_bankManager->scanDirectory(bankFolder);
    if (!m_bankIds.empty())
        m_bankManager->setActiveSampleBank(m_bankIds.front());

    // Stand-alone there is no host transport: the effects and phrases follow 120 BPM in 4/4.
    m_internalPosition.setIsPlaying(true);
    m_internalPosition.setBpm(120.0);
    m_internalPosition.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
    m_internalPosition.setPpqPosition(0.0);
    m_internalPosition.setPpqPositionOfLastBarStart(0.0);
    m_internalPosition.setBarCount(1);
    m_internalPosition.setTimeInSeconds(0.0);
    m_internalPosition.setTimeInSamples(0);

    const auto presetRoot = getPresetRootDirectory();
    m_presetManager = std::make_unique<PresetManager>(*this, m_parameterManager.getAPVTS(), presetRoot,
                                                      k_presetExtensions, &m_backgroundThread);
    m_favorites = std::make_unique<FavoritesManager>(m_preferences, *m_presetManager);

    m_backgroundThread.startThread();
    loadDefaultPreset();
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    m_modulation.detach();
    m_parameterManager.getAPVTS().state.removeListener(this);
    m_bankStateHandler->removeListener(this);
    m_bankManager->unregisterListener(this);
    m_bankManager->unregisterListener(m_sampler.get());
    m_phrasePlayer.removeListener(this);

    // The file watcher must not call into the preset library or the preferences while they go.
    // It stops after the scan it is in, however long a busy machine makes that: a thread killed
    // by force in the middle of one ends the program.
    m_backgroundThread.stopThread(-1);
    m_favorites.reset();
    m_presetManager.reset();
}

bool PluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet().isDisabled()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void PluginAudioProcessor::deliverAudioDecisions()
{
    m_modulation.deliver();
    m_noteSelection->deliver();
}

void PluginAudioProcessor::addAudioDecisionDeliverer()
{
    if (++m_audioDecisionDeliverers == 1)
    {
        m_modulation.setDeliveredElsewhere(true);
        m_noteSelection->setDeliveredElsewhere(true);
    }
}

void PluginAudioProcessor::removeAudioDecisionDeliverer()
{
    if (--m_audioDecisionDeliverers == 0)
    {
        m_modulation.setDeliveredElsewhere(false);
        m_noteSelection->setDeliveredElsewhere(false);
    }
}

juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    if (s_editorFactory != nullptr)
        return s_editorFactory(*this);
    return new juce::GenericAudioProcessorEditor(*this);
}

void PluginAudioProcessor::declareParameters()
{
    m_parameters.declare(*this, m_parameterManager,
                         { m_effects, m_outputStage, m_macroHandler,
                           [this](int parameter, size_t keyIndex, float value)
                           { m_keyAndPhraseParameters.applySampleParameter(parameter, keyIndex, value); },
                           [this](int parameter, int phraseIndex, float value)
                           { m_keyAndPhraseParameters.applyPhraseParameter(parameter, phraseIndex, value); } });
}

//==============================================================================
// Voices and phrases

void PluginAudioProcessor::assignSampleInternal(int keyIndex, int midiNote, int sampleId, std::function<void(bool)> onAssigned)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Verod::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    // The sampler runs this on the message thread; the processor may be gone by then.
    auto completion = [weak = juce::WeakReference<PluginAudioProcessor>(this), keyIndex, sampleId, onAssigned](bool built)
    {
        auto* processor = weak.get();
        // A voice that could not be built (the bank changed meanwhile, or the audio failed) left
        // the key as it was: no success to report. One that was built went live with the key's
        // settings already.
        if (processor == nullptr || !built)
            return;
        // A later assignment or bank change already names another sample for this key; its own
        // completion follows.
        if (processor->m_bankStateHandler->getSampleForKeyIndex(keyIndex) != sampleId)
            return;
        processor->m_bankStateHandler->markAssignedSampleCompleted(keyIndex, sampleId);
        if (onAssigned)
            onAssigned(true);
    };
    // A refused binding (the active bank lacks the sample) must not leave the key playing a
    // sample the state no longer names.
    if (!m_sampler->assignSample(midiNote, sampleId, std::move(completion)))
        m_sampler->unassignSample(midiNote);
}

void PluginAudioProcessor::assignSample(int midiNote, int sampleId, std::function<void(bool)> onAssigned)
{
    const auto key = m_noteToKeyIndex.find(midiNote);
    if (key == m_noteToKeyIndex.end())
        return;
    m_pendingAssignCallback = std::move(onAssigned);
    m_bankStateHandler->assignSample(static_cast<int>(key->second), sampleId);
    // A binding the state already holds raises no request; its callback must not wait for an
    // unrelated key's request and run there.
    m_pendingAssignCallback = nullptr;
}

void PluginAudioProcessor::sampleBindingAssignNeeded(int keyIndex, int sampleId)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Verod::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    auto onAssigned = std::exchange(m_pendingAssignCallback, nullptr);
    assignSampleInternal(keyIndex, m_keyIndexToNote.at(static_cast<size_t>(keyIndex)), sampleId, std::move(onAssigned));
}

void PluginAudioProcessor::startSample(int sampleId)
{
    m_preview.startSample(*m_bankManager, sampleId, getTotalNumOutputChannels(), getSampleRate());
}

void PluginAudioProcessor::stopPreview()
{
    m_preview.stopPreview();
}

void PluginAudioProcessor::phraseStarted(int)
{
    m_modulation.phraseStarted();
}

void PluginAudioProcessor::phraseEnded(int phraseIndex)
{
    m_modulation.phraseEnded(phraseIndex);
}

void PluginAudioProcessor::onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager&, int)
{
    // The new bank's first fourteen samples go to the keys in order. A stored binding names a
    // sample of the old bank: dropping it lets the state name the default again, and its removal
    // requests that binding. No editor callback survives into the new bank.
    m_pendingAssignCallback = nullptr;
    for (const auto& [keyIndex, note] : m_keyIndexToNote)
        if (!m_bankStateHandler->clearAssignment(static_cast<int>(keyIndex)))
            assignSampleInternal(static_cast<int>(keyIndex), note, static_cast<int>(keyIndex) + 1, {});

    using Verod::Core::ModifierKind;
    const std::array<std::pair<int, ModifierKind>, 5> modifiers {
        { { 49, ModifierKind::HalfTime }, { 51, ModifierKind::DoubleTime }, { 54, ModifierKind::Reverse },
          { 56, ModifierKind::OctaveDown }, { 58, ModifierKind::OctaveUp } }
    };
    for (const auto& [note, kind] : modifiers)
        m_sampler->assignModifier(note, kind);
}

//==============================================================================
// Accessors

const Key& PluginAudioProcessor::getSamplerKey()
{
    {
        const std::lock_guard<std::mutex> lock(m_keyMutex);
    }
    return m_musicalKey;
}

void PluginAudioProcessor::setSamplerKey(const Key& key)
{
    const std::lock_guard<std::mutex> lock(m_keyMutex);
    m_musicalKey = key;
    auto state = m_parameterManager.getAPVTS().state;
    state.setProperty(k_keyNoteId, static_cast<int>(key.getRoot().getName()), nullptr);
    state.setProperty(k_keyScaleId, key.isMajor(), nullptr);
}

int PluginAudioProcessor::getSampleKeyIndexFromMidiNote(int note) const
{
    const auto found = m_noteToKeyIndex.find(note);
    return found == m_noteToKeyIndex.end() ? -1 : static_cast<int>(found->second);
}

int PluginAudioProcessor::getMidiNoteFromSampleKeyIndex(size_t keyIndex) const
{
    const auto found = m_keyIndexToNote.find(keyIndex);
    return found == m_keyIndexToNote.end() ? -1 : found->second;
}

juce::File PluginAudioProcessor::getDataDirectory()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Roroze Audio")
        .getChildFile("Verod Viduv Rerodo");
}

juce::File PluginAudioProcessor::getPresetRootDirectory()
{
    auto folder = getDataDirectory().getChildFile("Presets");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File PluginAudioProcessor::getPresetUserDirectory()
{
    auto folder = getPresetRootDirectory().getChildFile("Saved Presets");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

bool PluginAudioProcessor::savePreset(juce::String name)
{
    // The manager turns the name into a file inside the user folder, or none for a name that
    // would leave it; a failed write is reported, never passed off as a saved preset.
    const auto file = m_presetManager->getUserPresetFile(name);
    return file != juce::File() && m_presetManager->savePreset(file);
}

void PluginAudioProcessor::loadDefaultPreset()
{
    const auto file = getPresetRootDirectory().getChildFile("Basic").getChildFile("-INIT-.cvlp");
    if (file.existsAsFile())
        m_presetManager->loadPreset(m_presetManager->createPresetFromFile(file));
}

//==============================================================================
// Host state

void PluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    m_parameterManager.saveState(destData);
}

void PluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    loadStateInformation(data, sizeInBytes);
}

bool PluginAudioProcessor::loadStateInformation(const void* data, int sizeInBytes)
{
    // Whatever sounds fades out before the state changes, and the new state fades in.
    const auto silence = m_stateChangeFade.silence();
    const auto before = m_parameterManager.getAPVTS().state;
    const int noteBefore = before.getProperty(k_keyNoteId, 0);
    const bool majorBefore = before.getProperty(k_keyScaleId, true);

    {
        const juce::ScopedLock loadLock(m_stateLoadLock);
        const juce::ScopedWriteLock orderLock(m_effects.getOrderLock());
        if (!m_parameterManager.loadState(data, sizeInBytes))
            return false;
        m_stateLoaded.exchange(true);
    }

    const auto after = m_parameterManager.getAPVTS().state;
    const int noteAfter = after.getProperty(k_keyNoteId, 0);
    const bool majorAfter = after.getProperty(k_keyScaleId, true);

    // A preset keeps the key the user has selected; a host restore brings back its own.
    const bool loadingPreset = m_presetManager != nullptr && m_presetManager->isCurrentlyLoadingPreset();
    setSamplerKey(loadingPreset ? keyFromState(noteBefore, majorBefore) : keyFromState(noteAfter, majorAfter));
    return true;
}

void PluginAudioProcessor::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == k_processorOrderId)
        m_effects.updateProcessorOrder();
    else if (property == Constants::OCT_OFFSET_ID)
        readOctaveOffset(tree);
}

void PluginAudioProcessor::valueTreeRedirected(juce::ValueTree& tree)
{
    m_effects.updateProcessorOrder();
    readOctaveOffset(tree);
}

void PluginAudioProcessor::readOctaveOffset(const juce::ValueTree& tree)
{
    // The key chooser writes -1, 0 or 1; anything else can only come from a damaged file.
    const int stored = tree.getProperty(Constants::OCT_OFFSET_ID, 0);
    m_octaveOffset.store(juce::jlimit(-1, 1, stored));
}

//==============================================================================
// Audio

void PluginAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // Nothing may leave here: a host or the stand-alone holder would end the program. Effects and
    // stages that can be left out are bypassed where they are prepared; what cannot be (the voices'
    // preparation, the wet path's buffer, the phrases) leaves the instrument silent until the
    // next preparation.
    m_playsSilence = true;
    const auto silence = [this](const char* reason) noexcept
    {
        m_stateChangeFade.release();
        Verod::Core::Error() << "The instrument cannot be prepared for its audio device (" << reason
                             << "): it plays silence until it is prepared again";
    };
    try
    {
        prepareEverything(sampleRate, samplesPerBlock);
        m_playsSilence = false;
    }
    catch (const std::bad_alloc&)
    {
        silence("out of memory");
    }
    catch (const std::exception& error)
    {
        silence(error.what());
    }
    catch (...)
    {
        silence("unknown error");
    }
}

void PluginAudioProcessor::prepareEverything(double sampleRate, int samplesPerBlock)
{
    if (!(sampleRate >= k_lowestRate && sampleRate <= k_highestRate))
        throw std::invalid_argument("a sample rate of " + std::to_string(sampleRate) + " Hz");
    samplesPerBlock = std::max(samplesPerBlock, 1);
    // The wrapper records these before preparing; a direct caller (tests, the offline
    // renderer) may not, and the voices' render context reads the rate back.
    setRateAndBufferSizeDetails(sampleRate, samplesPerBlock);
    setLatencySamples(static_cast<int>(sampleRate * k_latencySeconds));
    Verod::Core::Util::makeAudioCodeResident();

    // The instrument renders stereo whatever the device has; processBlock folds or spreads it.
    const auto numChannels = static_cast<juce::uint32>(k_renderChannels);
    m_preparedBlockSize = std::max(samplesPerBlock, 1);
    m_stereoBlock.setSize(k_renderChannels, m_preparedBlockSize);
    // Touched now, not first by the audio thread.
    m_stereoBlock.clear();
    m_pieceMidi.ensureSize(k_pieceMidiBytes);
    // The framework's arrays take a failed allocation for their new size and keep a null buffer:
    // start again from an empty one, which the next preparation sizes.
    if (m_pieceMidi.data.getRawDataPointer() == nullptr)
    {
        m_pieceMidi = juce::MidiBuffer();
        throw std::bad_alloc();
    }
    m_subBlockLength = static_cast<int>(std::ceil(Constants::SUB_BLOCK_SECONDS * sampleRate));
    // The effects run in sub-blocks that may be longer than the host's blocks.
    const int longestEffectBlock = std::max(samplesPerBlock, m_subBlockLength);
    juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32>(longestEffectBlock), numChannels };

    // The stand-alone app's effects follow its own clock, whose tempo never changes; a host's
    // tempo may be anything.
    m_effects.setSlowestTempo(m_isStandalone ? m_internalPosition.getBpm().orFallback(VerodDelay::k_slowestTempoBpm)
                                             : VerodDelay::k_slowestTempoBpm);
    m_effects.prepare(spec, samplesPerBlock, m_subBlockLength);
    m_outputStage.prepare(spec, samplesPerBlock, m_subBlockLength);
    m_stateChangeFade.prepare(sampleRate);

    setupMacroDsp(spec);
    m_macroHandler.prepareOrBypass(spec, "macro chain", "");

    m_renderContext = Verod::Core::Sample::SampleRenderContext::constructForPlayback(
        k_renderChannels, sampleRate, 0.0, 4, 4, m_lastHostTempo, m_blockKey);
    m_sampler->prepareActiveSamples(static_cast<int>(numChannels), sampleRate);
    m_phrasePlayer.initialize(sampleRate, samplesPerBlock);
}

void PluginAudioProcessor::setupMacroDsp(juce::dsp::ProcessSpec& spec)
{
    MacroChain::build(m_macroHandler, spec);
    for (int i = 0; i < 4; ++i)
        m_macroHandler.setValueForMacro(i, m_parameterManager.getValue(m_parameters.getMacroParam(i).id));
}

void PluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A new audio thread faults in the stack the audio path may reach in its first block, not a
    // page at a time whenever a deeper call (an effect switched on later) first gets there.
    if (const auto thread = std::this_thread::get_id(); thread != m_stackTouchedFor)
    {
        Core::Util::touchStack<k_audioStackBytes>();
        m_stackTouchedFor = thread;
    }
    if (m_playsSilence)
    {
        buffer.clear();
        midi.clear();
        return;
    }
    const int n = buffer.getNumSamples();
    auto* hostPlayHead = getPlayHead();
    if (n <= m_preparedBlockSize)
    {
        if (eventsLieInside(midi, n))
        {
            processOnDeviceChannels(buffer, midi, hostPlayHead);
            return;
        }
        collectPieceEvents(midi, 0, n, true);
        processOnDeviceChannels(buffer, m_pieceMidi, hostPlayHead);
        midi.clear();
        return;
    }

    // Hosts treat the prepared size as a hint: a longer block plays as pieces of the prepared
    // size, each with its own events and its own position, so every buffer sized in prepareToPlay
    // still suffices and phrases and effects stay on the host's grid.
    const auto hostPosition = hostPlayHead != nullptr ? hostPlayHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    m_splittingBlock = true;
    m_splitBlockPeaks.reset();
    // The pieces refer to no more channels than the instrument plays: a framework buffer that
    // refers to many allocates its list of them. The channels past those are cleared at the end.
    const int pieceChannels = std::min(buffer.getNumChannels(), k_renderChannels);
    for (int start = 0; start < n; start += m_preparedBlockSize)
    {
        const int length = std::min(m_preparedBlockSize, n - start);
        collectPieceEvents(midi, start, length, start + length >= n);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), pieceChannels, start, length);
        m_piecePlayHead.position = positionAfter(hostPosition, start, getSampleRate());
        processOnDeviceChannels(piece, m_pieceMidi, hostPlayHead != nullptr ? &m_piecePlayHead : nullptr);
    }
    clearChannelsPastStereo(buffer);
    m_splittingBlock = false;
    midi.clear();
}

bool PluginAudioProcessor::eventsLieInside(const juce::MidiBuffer& midi, int numSamples)
{
    return midi.isEmpty() || (midi.getFirstEventTime() >= 0 && midi.getLastEventTime() < numSamples);
}

void PluginAudioProcessor::collectPieceEvents(const juce::MidiBuffer& midi, int start, int length, bool last)
{
    // A host may place an event before the block's start or past its end: it plays at the
    // nearest sample of the block, so everything after (a phrase's LFO, a voice) starts inside.
    m_pieceMidi.clear();
    for (const auto event : midi)
    {
        const int position = std::max(event.samplePosition, 0);
        if (position >= start && (position < start + length || last))
            m_pieceMidi.addEvent(event.data, event.numBytes, std::clamp(position - start, 0, std::max(length - 1, 0)));
    }
}

void PluginAudioProcessor::processPreparedBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                juce::AudioPlayHead* hostPlayHead)
{
    const int n = buffer.getNumSamples();
    if (!buffer.hasBeenCleared())
        buffer.clear();

    // The values a phrase end restores are the loaded ones from the block that takes the load in
    // (the update tells the modulation bridge); a phrase ending before that, even in the block the
    // load lands in, restores nothing over it.
    m_parameterManager.update();
    m_modulation.followUsersValues(m_phrasePlayer.getPhraseIndexPlaying());
    m_keyAndPhraseParameters.applyPendingKeyParameters();

    m_stateChangeFade.beginBlock();
    if (m_stateLoaded.load())
    {
        m_effects.reset();
        m_macroHandler.resetModules();
        m_stateLoaded.exchange(false);
    }

    const auto hostPosition = hostPlayHead != nullptr ? hostPlayHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    const auto hostTempo = hostPosition ? usableTempo(hostPosition->getBpm()) : std::nullopt;
    if (hostTempo)
        m_lastHostTempo = *hostTempo;
    if (hostPosition)
    {
        const bool playing = hostPosition->getIsPlaying();
        const double ppq = hostPosition->getPpqPosition().orFallback(0.0);
        m_phrasePlayer.setBpmPpq(hostTempo.value_or(120.0), std::isfinite(ppq) ? ppq : 0.0, playing);
        // Latched voices stop once, on the first block that sees the transport stopped.
        if (!playing && m_hostWasPlaying)
            m_sampler->stopLatchedSamples();
        m_hostWasPlaying = playing;
    }

    m_phraseStateHandler->audioThreadUpdate();
    m_noteSelection->updateEditUIFromMidi(midi);
    m_keyboardState.processNextMidiBuffer(midi, 0, n, true);
    m_phrasePlayer.processMidi(midi, n);

    {
        // Both keys hold seven intervals, so this copy reuses the block key's storage. While the
        // message thread is setting a new key, this block keeps the previous one.
        const std::unique_lock<std::mutex> lock(m_keyMutex, std::try_to_lock);
        if (lock.owns_lock())
            m_blockKey = m_musicalKey;
    }

    // The context was built in the preparation; assigning a key of the same length reuses its
    // storage, so nothing is allocated here.
    m_renderContext.TargetBpm = m_lastHostTempo;
    *m_renderContext.TargetKey = m_blockKey;
    m_keyAndPhraseParameters.writePitchOffsets(n, m_octaveOffset.load());
    // Offline a key whose reach grew waits for its new voice, so the render never depends on
    // when the sampler's worker ran.
    m_sampler->setWaitsForGrowth(isNonRealtime());
    m_sampler->renderNextBlock(buffer, midi, 0, n, m_renderContext);
    // A voice that went non-finite must not reach the recursive filters and effects after it.
    silenceRunaway(buffer, std::numeric_limits<float>::infinity());
    processVoiceOutput(buffer, hostPlayHead);
    midi.clear();
    processSwapInstructions();
}

void PluginAudioProcessor::processVoiceOutput(juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* hostPlayHead)
{
    const int n = buffer.getNumSamples();
    m_outputStage.updateVisualiser(buffer);

    const juce::Optional<juce::AudioPlayHead::PositionInfo> effectPosition =
        (hostPlayHead == nullptr || m_isStandalone) ? juce::Optional<juce::AudioPlayHead::PositionInfo>(m_internalPosition)
                                                    : hostPlayHead->getPosition();
    m_effects.setPlayhead(effectPosition);

    auto& wet = m_effects.copyToWet(buffer);
    processModulatedDsp(wet);
    m_outputStage.mixDryWetAndTone(buffer, wet);

    m_macroHandler.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    m_preview.addToBlock(buffer);

    m_outputStage.applyOutputGain(buffer);

    // Whatever went non-finite or ran away inside the chain would otherwise stay in its state for
    // good; the rest of the block came from that state too.
    if (silenceRunaway(buffer, k_runawayLevel))
    {
        buffer.clear();
        resetOutputChain();
    }

    m_stateChangeFade.process(buffer);
}

bool PluginAudioProcessor::silenceRunaway(juce::AudioBuffer<float>& buffer, float limit)
{
    if (buffer.hasBeenCleared())
        return false;
    bool found = false;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer(channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Written so that a sample that is not a number fails it too.
            if (!(std::abs(samples[i]) < limit))
            {
                buffer.getWritePointer(channel)[i] = 0.0f;
                found = true;
            }
        }
    }
    return found;
}

void PluginAudioProcessor::resetOutputChain()
{
    m_effects.reset();
    m_macroHandler.resetModules();
    m_outputStage.reset();
}

void PluginAudioProcessor::processModulatedDsp(juce::AudioBuffer<float>& buffer)
{
    m_modulation.refreshBeforeRestore();
    m_effects.process(buffer);
    m_outputStage.processFiltersAndVolume(buffer);

    m_modulation.restoreIfEnded();
}

} // namespace Verod::Plugin
