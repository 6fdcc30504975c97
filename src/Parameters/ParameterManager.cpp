#include "Parameters/ParameterManager.h"

#include "Parameters/ValueText.h"

#include "Core/Error.h"
#include "Core/Util/ValueTreeBinaryCheck.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

const juce::String ParameterManager::COMPONENT_PARAM_ID = "COMPONENT_ATTACHED_PARAM_ID";

namespace
{

// Set while the message thread writes the audio thread's decisions into the parameters.
thread_local const ParameterManager* t_writingAudioDecisionsOf = nullptr;

// The last change the tree passed on to the registry on this thread, and the version it made: a
// set that follows it to the host's listeners is that change, not another one.
struct HeardSet
{
    const void* slot = nullptr;
    std::uint32_t version = 0;
};
thread_local HeardSet t_lastHeard;

// Registry defaults for records that bring no text conversions of their own.
void fillDefaultTextConversions(ParameterManager::ParamData& param)
{
    using Type = ParameterManager::ParamData::Type;

    if (param.type == Type::Float)
    {
        if (!param.floatToText)
            param.floatToText = [label = param.label](float value, int) { return ValueText::decimal(value, label); };
        if (!param.textToFloat)
            param.textToFloat = [](const juce::String& text) { return text.getFloatValue(); };
    }
    else if (param.type == Type::Choice)
    {
        if (!param.intToText)
            param.intToText = [choices = param.choices](int index, int) { return ValueText::choice(choices, index); };
        if (!param.textToInt)
            param.textToInt = [choices = param.choices](const juce::String& text) {
                for (int i = 0; i < choices.size(); ++i)
                    if (choices[i].equalsIgnoreCase(text))
                        return i;
                return 0;
            };
    }
}

std::unique_ptr<juce::RangedAudioParameter> createFrameworkParameter(const ParameterManager::ParamData& param)
{
    using Type = ParameterManager::ParamData::Type;
    const juce::ParameterID parameterId { param.id, param.versionHint };

    switch (param.type)
    {
        case Type::Bool:
            return std::make_unique<juce::AudioParameterBool>(
                parameterId, param.name, param.defaultValue != 0.0f,
                juce::AudioParameterBoolAttributes()
                    .withAutomatable(param.isAutomatable)
                    .withCategory(param.category)
                    .withLabel({})
                    .withMeta(param.isMeta)
                    .withStringFromValueFunction(param.boolToText)
                    .withValueFromStringFunction(param.textToBool));

        case Type::Int:
            return std::make_unique<juce::AudioParameterInt>(
                parameterId, param.name, static_cast<int>(param.range.start), static_cast<int>(param.range.end),
                static_cast<int>(param.defaultValue),
                juce::AudioParameterIntAttributes()
                    .withMeta(param.isMeta)
                    .withValueFromStringFunction(param.textToInt)
                    .withAutomatable(param.isAutomatable)
                    .withCategory(param.category)
                    .withLabel({})
                    .withStringFromValueFunction(param.intToText));

        case Type::Float:
            return std::make_unique<juce::AudioProcessorValueTreeState::Parameter>(
                parameterId, param.name, param.range, param.defaultValue,
                juce::AudioProcessorValueTreeStateParameterAttributes()
                    .withCategory(param.category)
                    .withLabel({})
                    .withStringFromValueFunction(param.floatToText)
                    .withAutomatable(param.isAutomatable)
                    .withMeta(param.isMeta)
                    .withValueFromStringFunction(param.textToFloat));

        case Type::Choice:
            return std::make_unique<juce::AudioParameterChoice>(
                parameterId, param.name, param.choices, static_cast<int>(param.defaultValue),
                juce::AudioParameterChoiceAttributes()
                    .withMeta(param.isMeta)
                    .withAutomatable(param.isAutomatable)
                    .withCategory(param.category)
                    .withLabel({})
                    .withStringFromValueFunction(param.intToText)
                    .withValueFromStringFunction(param.textToInt));
    }

    return nullptr;
}

} // namespace

//==============================================================================
juce::NormalisableRange<float> ParameterManager::ParamData::generateFrequencyRange(float min, float max, float lowest,
                                                                                  float highest)
{
    const float octaves = std::log2(max / min);

    auto toValue = [octaves](float start, float, float position) { return start * std::exp2(position * octaves); };

    auto toPosition = [octaves](float start, float end, float plainValue) {
        return std::log2(juce::jlimit(start, end, plainValue) / start) / octaves;
    };

    auto snap = [octaves, lowest, highest, toPosition](float start, float end, float plainValue) {
        float position = toPosition(start, end, plainValue);
        position = position < lowest ? lowest : std::min(position, highest);
        return start * std::exp2(position * octaves);
    };

    return { min, max, toValue, toPosition, snap };
}

//==============================================================================
int ParameterManager::UpdateFifo::addToFIFO(const int* slots, int count)
{
    const auto scope = fifo.write(count);

    for (int i = 0; i < scope.blockSize1; ++i)
        buffer[static_cast<size_t>(scope.startIndex1 + i)] = slots[i];
    for (int i = 0; i < scope.blockSize2; ++i)
        buffer[static_cast<size_t>(scope.startIndex2 + i)] = slots[scope.blockSize1 + i];

    return scope.blockSize1 + scope.blockSize2;
}

int ParameterManager::UpdateFifo::readFromFIFO(int* slots, int count)
{
    const auto scope = fifo.read(count);

    for (int i = 0; i < scope.blockSize1; ++i)
        slots[i] = buffer[static_cast<size_t>(scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i)
        slots[scope.blockSize1 + i] = buffer[static_cast<size_t>(scope.startIndex2 + i)];

    return scope.blockSize1 + scope.blockSize2;
}

//==============================================================================
ParameterManager::ParameterManager() = default;

ParameterManager::~ParameterManager()
{
    for (int i = 0; i < m_numAudioWriteSlots; ++i)
        if (auto* parameter = m_audioWriteSlots[static_cast<size_t>(i)].parameter)
            parameter->removeListener(&m_setListener);
}

void ParameterManager::addParams(juce::Array<ParamData> params, juce::AudioProcessor& processor,
                                 const juce::String& stateType, juce::UndoManager* undoManager)
{
    for (const auto& param : params)
        if (addParam(param))
            // Queued so that the first update runs every callback once and every engine object
            // starts from the parameter state.
            m_declaredUnqueued.push_back(&m_params.find(param.id)->first);

    auto previous = std::move(m_apvts);
    m_apvts = std::make_unique<juce::AudioProcessorValueTreeState>(processor, undoManager,
                                                                   juce::Identifier(stateType), std::move(m_layout));
    previous.reset();

    for (const auto& param : params)
        m_apvts->addParameterListener(param.id, this);
    for (const auto& entry : m_params)
        if (const auto* parameter = getParam(entry.first); parameter != nullptr && parameter->getParameterIndex() >= 0)
        {
            const auto index = static_cast<size_t>(parameter->getParameterIndex());
            if (m_idOfParameterIndex.size() <= index)
                m_idOfParameterIndex.resize(index + 1, nullptr);
            m_idOfParameterIndex[index] = &entry.first;
        }

    // Changes still queued name slots of the table about to be rebuilt: they keep their place
    // by name.
    std::vector<const juce::String*> queuedReplays, queuedCallbacks;
    for (auto [fifo, names] : { std::pair { &m_pendingFifo, &queuedReplays }, std::pair { &m_audioFifo, &queuedCallbacks } })
        for (int index = 0; m_audioWriteSlots != nullptr && fifo->readFromFIFO(&index, 1) == 1;)
            names->push_back(m_audioWriteSlots[static_cast<size_t>(index)].id);

    m_numAudioWriteSlots = static_cast<int>(m_params.size());
    m_audioWriteSlots = std::make_unique<AudioWriteSlot[]>(m_params.size());
    int writeSlot = 0;
    for (auto& entry : m_params)
    {
        entry.second.audioWriteSlot = writeSlot;
        auto& slot = m_audioWriteSlots[static_cast<size_t>(writeSlot++)];
        slot.id = &entry.first;
        slot.parameter = getParam(entry.first);
        slot.record = &entry.second;
        slot.treeValue = m_apvts->getRawParameterValue(entry.first);
        slot.linked = std::any_of(m_links.begin(), m_links.end(), [&](const LinkInfo& link) {
            return link.sourceId == entry.first || link.targetId == entry.first
                   || (link.lockId.isNotEmpty() && link.lockId == entry.first);
        });
    }
    queuedCallbacks.insert(queuedCallbacks.end(), m_declaredUnqueued.begin(), m_declaredUnqueued.end());
    m_declaredUnqueued.clear();
    for (auto [fifo, names] : { std::pair { &m_pendingFifo, &queuedReplays }, std::pair { &m_audioFifo, &queuedCallbacks } })
        for (const auto* name : *names)
        {
            const int index = m_params.at(*name).audioWriteSlot;
            fifo->addToFIFO(&index, 1);
        }
    // Written through before it is emptied: the audio thread's pushes then land on pages that are
    // resident already.
    m_changedSlots.assign(m_params.size(), nullptr);
    m_changedSlots.clear();

    // One offset slot per distinct stored property; links are fixed from here on.
    juce::StringArray propertyNames;
    m_linkDeltaSlotOfLink.clearQuick();
    for (const auto& link : m_links)
    {
        const auto name = linkDeltaPropertyName(link);
        int slot = propertyNames.indexOf(name);
        if (slot < 0)
        {
            slot = propertyNames.size();
            propertyNames.add(name);
        }
        m_linkDeltaSlotOfLink.add(slot);
    }

    m_linkDeltaSlots = std::make_unique<LinkDeltaSlot[]>(static_cast<size_t>(propertyNames.size()));
    for (int i = 0; i < propertyNames.size(); ++i)
        m_linkDeltaSlots[static_cast<size_t>(i)].propertyName = propertyNames[i];
}

bool ParameterManager::addParam(ParamData param)
{
    fillDefaultTextConversions(param);

    for (const auto& link : m_links)
        if (link.sourceId == param.id || link.targetId == param.id || link.lockId == param.id)
            param.isMeta = true;

    if (auto parameter = createFrameworkParameter(param))
    {
        // Before the tree adds its adapter: the host's listeners are called last to first, so this
        // one hears a set after the adapter has passed it on, or dropped it.
        parameter->addListener(&m_setListener);
        m_layout.add(std::move(parameter));
    }

    if (!m_params.try_emplace(param.id, param).second)
        return false;

    m_listeners.try_emplace(param.id);
    return true;
}

juce::AudioProcessorValueTreeState& ParameterManager::getAPVTS()
{
    return *m_apvts;
}

juce::RangedAudioParameter* ParameterManager::getParam(const juce::String& id) const
{
    return m_apvts != nullptr ? m_apvts->getParameter(id) : nullptr;
}

float ParameterManager::currentValue(const juce::String& id) const
{
    if (m_audioWriteSlots != nullptr && isAudioThread())
        if (const auto entry = m_params.find(id); entry != m_params.end() && entry->second.audioWriteSlot >= 0)
            return currentValue(m_audioWriteSlots[static_cast<size_t>(entry->second.audioWriteSlot)]);
    return treeValue(id);
}

float ParameterManager::currentValue(const AudioWriteSlot& slot) const
{
    const float tree = slot.treeValue != nullptr ? slot.treeValue->load() : 0.0f;
    // The decision belongs to the audio thread: other threads must not even look at it.
    if (!isAudioThread())
        return tree;
    if (slot.decided)
        return slot.plain;
    // Not taken in yet, and a host may be setting it this moment: the same guard as a change
    // taken in, so what is not a number plays as the default.
    return std::isfinite(tree) ? tree : slot.record->defaultValue;
}

ParameterManager::AudioWriteSlot* ParameterManager::slotOf(const juce::String& registeredId) const
{
    const int index = m_params.at(registeredId).audioWriteSlot;
    return index >= 0 && m_audioWriteSlots != nullptr ? &m_audioWriteSlots[static_cast<size_t>(index)] : nullptr;
}

int ParameterManager::indexOf(const AudioWriteSlot& slot) const
{
    return static_cast<int>(&slot - m_audioWriteSlots.get());
}

float ParameterManager::treeValue(const juce::String& id) const
{
    if (m_apvts != nullptr)
        if (auto* raw = m_apvts->getRawParameterValue(id))
            return raw->load();
    return 0.0f;
}

float ParameterManager::getValue(juce::String id) const
{
    return currentValue(id);
}

float ParameterManager::getNormalizedValue(juce::String id) const
{
    if (auto* parameter = getParam(id))
        return parameter->convertTo0to1(currentValue(id));
    return 0.0f;
}

ParameterManager::Reader ParameterManager::findReader(const juce::String& id) const
{
    if (m_audioWriteSlots == nullptr)
        return {};
    const auto entry = m_params.find(id);
    if (entry == m_params.end() || entry->second.audioWriteSlot < 0)
        return {};
    return Reader(&m_audioWriteSlots[static_cast<size_t>(entry->second.audioWriteSlot)]);
}

float ParameterManager::getValue(const Reader& reader) const
{
    return reader.m_slot != nullptr ? currentValue(*reader.m_slot) : 0.0f;
}

float ParameterManager::getHeldUserValue(const Reader& reader) const
{
    return reader.m_slot != nullptr ? reader.m_slot->heldUserValue.load(std::memory_order_relaxed)
                                    : std::numeric_limits<float>::quiet_NaN();
}

float ParameterManager::getNormalizedValue(const Reader& reader) const
{
    if (reader.m_slot == nullptr || reader.m_slot->parameter == nullptr)
        return 0.0f;
    return reader.m_slot->parameter->convertTo0to1(currentValue(*reader.m_slot));
}

void ParameterManager::setValue(const juce::String& id, float value, bool notifyHost) const
{
    auto* parameter = getParam(id);
    CORE_ASSERT(parameter != nullptr);
    setNormValue(id, parameter->convertTo0to1(value), notifyHost);
}

void ParameterManager::setNormValue(const juce::String& id, float position, bool notifyHost) const
{
    auto* parameter = getParam(id);
    CORE_ASSERT(parameter != nullptr);

    if (notifyHost)
    {
        parameter->setValueNotifyingHost(position);
        return;
    }

    parameter->setValue(position);

    // Only the tree's own float parameters tell the tree when they are set quietly. The other
    // kinds could only announce it through the framework's broadcast, which reaches the host
    // too; so the tree's value is set here and the registry's own listeners are told.
    auto* self = const_cast<ParameterManager*>(this);
    if (dynamic_cast<juce::AudioProcessorValueTreeState::Parameter*>(parameter) == nullptr)
    {
        auto* treeValue = m_apvts->getRawParameterValue(id);
        const float plain = parameter->convertFrom0to1(parameter->getValue());
        if (treeValue != nullptr && treeValue->load() != plain)
        {
            treeValue->store(plain);
            self->parameterChanged(id, plain);
        }
    }
    self->reportUnheardSet(id);
}

void ParameterManager::resetParamToDefault(const juce::String& id) const
{
    auto* parameter = getParam(id);
    CORE_ASSERT(parameter != nullptr);

    const float plainDefault = parameter->convertFrom0to1(parameter->getDefaultValue());
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainDefault));
}

void ParameterManager::beginChangeGesture(const juce::String& id) const
{
    auto* parameter = getParam(id);
    CORE_ASSERT(parameter != nullptr);
    parameter->beginChangeGesture();
}

void ParameterManager::endChangeGesture(const juce::String& id) const
{
    auto* parameter = getParam(id);
    CORE_ASSERT(parameter != nullptr);
    parameter->endChangeGesture();
}

//==============================================================================
void ParameterManager::addParameterListener(juce::StringRef id, Listener* listener)
{
    auto& locked = m_listeners.at(juce::String(id));
    if (listener == nullptr)
        return;

    const juce::ScopedLock lock(locked.lock);
    locked.listeners.add(listener);
}

void ParameterManager::removeParameterListener(juce::StringRef id, Listener* listener)
{
    auto& locked = m_listeners.at(juce::String(id));

    const juce::ScopedLock lock(locked.lock);
    locked.listeners.remove(listener);
}

void ParameterManager::parameterChanged(const juce::String& id, float value)
{
    handleChange(id, value, true);
}

void ParameterManager::handleChange(const juce::String& id, float value, bool madeOnThisThread)
{
    const auto entry = m_listeners.find(id);
    if (entry == m_listeners.end())
        throw std::out_of_range("unknown parameter identifier");

    // The registry's own copy of the identifier, which the slots point to.
    const juce::String& registeredId = entry->first;
    auto& locked = entry->second;

    // The message thread writing what the audio thread decided: the audio thread already has it.
    const bool writingDecisions = t_writingAudioDecisionsOf == this;
    const bool onAudioThread = !writingDecisions && isAudioThread();

    // A change that reaches the audio thread is newer than what was decided here before; it is
    // adopted before the listeners run, so a listener reading the value reads this change.
    auto* slot = writingDecisions ? nullptr : slotOf(registeredId);
    if (slot != nullptr)
    {
        countUserChange(*slot);
        t_lastHeard = { slot, slot->userVersion.load(std::memory_order_acquire) };
    }
    if (onAudioThread && slot != nullptr)
        adoptOnAudioThread(*slot);

    // Listeners hear a change once, on the thread that made it: the audio thread's replay of a
    // change made elsewhere takes no listener lock.
    if (madeOnThisThread)
    {
        const juce::ScopedLock lock(locked.lock);
        locked.listeners.call([&](Listener& listener) { listener.parameterChanged(registeredId, value); });
    }

    if (writingDecisions)
        return;

    if (slot == nullptr)
    {
        // Only before the table exists; the whole registry is replayed then.
        (onAudioThread ? m_audioOverflow : m_pendingOverflow).store(true);
        return;
    }
    if (onAudioThread)
    {
        finishChangeOnAudioThread(*slot);
        tellChangeObserver(*slot);
        return;
    }
    const int index = indexOf(*slot);
    if (m_pendingFifo.addToFIFO(&index, 1) == 0)
        m_pendingOverflow.store(true);
}

void ParameterManager::SetListener::parameterValueChanged(int parameterIndex, float)
{
    const auto index = static_cast<size_t>(parameterIndex);
    if (parameterIndex >= 0 && index < owner.m_idOfParameterIndex.size() && owner.m_idOfParameterIndex[index] != nullptr)
        owner.reportUnheardSet(*owner.m_idOfParameterIndex[index]);
}

void ParameterManager::reportUnheardSet(const juce::String& id)
{
    // The message thread writing what the audio thread decided: nobody set anything.
    if (t_writingAudioDecisionsOf == this)
        return;
    auto* slot = m_params.count(id) != 0 ? slotOf(id) : nullptr;
    if (slot == nullptr || slot->treeValue == nullptr)
        return;
    const auto heard = std::exchange(t_lastHeard, {});
    if (heard.slot == slot && heard.version == slot->userVersion.load(std::memory_order_acquire))
        return;
    // The tree holds the value set already; the audio thread may play another one (a phrase LFO's).
    handleChange(id, slot->treeValue->load(), true);
    t_lastHeard = {};
}

void ParameterManager::replayOnAudioThread(AudioWriteSlot& slot, bool toldWhenUnchanged)
{
    // The message thread writing what the audio thread decided: the audio thread already has it.
    if (t_writingAudioDecisionsOf == this)
        return;
    const float before = currentValue(slot);
    adoptOnAudioThread(slot);
    finishChangeOnAudioThread(slot);
    if (toldWhenUnchanged || currentValue(slot) != before)
        tellChangeObserver(slot);
}

void ParameterManager::tellChangeObserver(const AudioWriteSlot& slot) const
{
    if (m_changeObserver != nullptr)
        m_changeObserver->changeReachedAudioThread(Reader(&slot), currentValue(slot));
}

void ParameterManager::rereadOnAudioThread(AudioWriteSlot& slot)
{
    // No link runs: one loaded value pushing another that is yet to be re-read (against what the
    // audio thread played before the load, a phrase LFO's position say) would lose the loaded one.
    const float before = currentValue(slot);
    adoptOnAudioThread(slot);
    // The value the load brought, not one set after it and before this update: that one is a
    // change after the load, replayed as such once every parameter is re-read.
    if (const float loaded = slot.loadedValue.load(std::memory_order_relaxed); m_tookInLoad && std::isfinite(loaded))
        slot.plain = loaded;
    slot.record->value = slot.plain;
    if (slot.plain != before)
        markChanged(slot);
}

void ParameterManager::finishChangeOnAudioThread(AudioWriteSlot& slot)
{
    // Links run before the value is remembered, so they see the value before this change.
    if (slot.linked && !m_skipLinks.load())
        checkAndCalculateLinks(*slot.id);

    // A link may have set this very parameter back (a minimum gap at the end of the range).
    slot.record->value = currentValue(slot);

    const int index = indexOf(slot);
    if (m_audioFifo.addToFIFO(&index, 1) == 0)
        m_audioOverflow.store(true);
}

void ParameterManager::update()
{
    m_audioThreadId.store(juce::Thread::getCurrentThreadId());

    // A load since the last one taken in: every parameter is re-read, also one whose loaded value
    // is what the tree held before, as the audio thread may play a value of its own for it. A load
    // still under way is re-read again once it is complete.
    const auto load = m_loadSequence.load(std::memory_order_acquire);
    const bool loaded = load != m_adoptedLoad;
    m_blockLoad = load;
    m_tookInLoad = loaded && (load & 1u) == 0;
    if (m_tookInLoad)
        m_adoptedLoad = load;

    // After a load every loaded value is taken in first, as the state holds it; a parameter the
    // audio thread played differently changes, the rest is left alone (applying a key's Playback
    // again would release its held note). Changes queued since are replayed after it.
    if (loaded)
        for (int i = 0; i < m_numAudioWriteSlots; ++i)
            rereadOnAudioThread(m_audioWriteSlots[static_cast<size_t>(i)]);
    if (m_tookInLoad && m_changeObserver != nullptr)
        m_changeObserver->stateLoadReachedAudioThread();

    int index = 0;

    // The listeners heard these changes on the thread that made them; replaying them here runs
    // the links and the callbacks only. Slots are in the registry's order, so a replay of
    // everything goes in the same order as before.
    while (m_pendingFifo.readFromFIFO(&index, 1) == 1)
        replayOnAudioThread(m_audioWriteSlots[static_cast<size_t>(index)]);

    // A change that found the queue full: replay everything, so no change stays unheard.
    if (m_pendingOverflow.exchange(false))
        for (int i = 0; i < m_numAudioWriteSlots; ++i)
            replayOnAudioThread(m_audioWriteSlots[static_cast<size_t>(i)], false);

    while (m_audioFifo.readFromFIFO(&index, 1) == 1)
        markChanged(m_audioWriteSlots[static_cast<size_t>(index)]);

    if (m_audioOverflow.exchange(false))
        for (int i = 0; i < m_numAudioWriteSlots; ++i)
            markChanged(m_audioWriteSlots[static_cast<size_t>(i)]);

    for (auto* slot : m_changedSlots)
    {
        slot->changed = false;
        if (slot->record->callback)
            slot->record->callback(currentValue(*slot));
    }
    m_changedSlots.clear();
}

void ParameterManager::markChanged(AudioWriteSlot& slot)
{
    if (slot.changed)
        return;
    slot.changed = true;
    m_changedSlots.push_back(&slot);
}

//==============================================================================
void ParameterManager::saveState(juce::MemoryBlock& destination) const
{
    publishPendingLinkDeltas();

    // copyState first copies the latest parameter values into the tree; without it the
    // saved values would lag behind by up to one of the tree's timer periods.
    auto state = m_apvts->copyState();

    // A quiet write of a bool, int or choice parameter never marks the tree's entry as stale,
    // so the copy takes each value from the parameter itself, or from what the audio thread
    // decided and the message thread has not written yet.
    for (const auto& entry : m_params)
        if (auto child = state.getChildWithProperty("id", entry.first); child.isValid())
        {
            const auto* slot = entry.second.audioWriteSlot >= 0 && m_audioWriteSlots != nullptr
                                   ? &m_audioWriteSlots[static_cast<size_t>(entry.second.audioWriteSlot)]
                                   : nullptr;
            const float value = slot != nullptr ? valueToSave(*slot) : currentValue(entry.first);
            child.setProperty("value", static_cast<double>(value), nullptr);
        }

    destination.reset();
    juce::MemoryOutputStream stream(destination, false);
    state.writeToStream(stream);
}

bool ParameterManager::loadState(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    if (!ValueTreeBinaryCheck::isWellFormed(data, static_cast<size_t>(sizeInBytes)))
        return false;

    auto tree = juce::ValueTree::readFromData(data, static_cast<size_t>(sizeInBytes));
    if (!tree.isValid() || !tree.hasType(m_apvts->state.getType()))
        return false;

    // Links stay off while the tree is swapped, also when the swap throws.
    struct RestoreSkipLinks
    {
        std::atomic<bool>& flag;
        bool previous;
        ~RestoreSkipLinks() { flag.store(previous); }
    } const restoreSkipLinks { m_skipLinks, m_skipLinks.exchange(true) };

    // Odd from here until the loaded values are all in place: what the audio thread decides from
    // now until its next update after the load is from before the load, whenever it happens.
    struct LoadUnderWay
    {
        std::atomic<std::uint32_t>& sequence;
        ~LoadUnderWay() { sequence.fetch_add(1, std::memory_order_release); }
    } const loadUnderWay { m_loadSequence };
    m_loadSequence.fetch_add(1, std::memory_order_acq_rel);

    m_apvts->replaceState(tree);
    for (int i = 0; i < m_numAudioWriteSlots; ++i)
        if (auto& slot = m_audioWriteSlots[static_cast<size_t>(i)]; slot.treeValue != nullptr)
            slot.loadedValue.store(slot.treeValue->load(), std::memory_order_relaxed);
    loadLinkDeltas();
    // The loaded values win over what the audio thread decided before the load: each is a change
    // of its parameter, also where it equals what the parameter held.
    discardPendingAudioWrites();
    for (int i = 0; i < m_numAudioWriteSlots; ++i)
        countUserChange(m_audioWriteSlots[static_cast<size_t>(i)]);
    return true;
}

void ParameterManager::applyPendingAudioWrites()
{
    const juce::ScopedValueSetter<const ParameterManager*> writing(t_writingAudioDecisionsOf, this);
    for (int i = 0; i < m_numAudioWriteSlots; ++i)
    {
        auto& slot = m_audioWriteSlots[static_cast<size_t>(i)];
        if (slot.parameter == nullptr)
            continue;

        Decision decision;
        if (!readDecision(slot, decision) || decision.sequence == slot.handled.load(std::memory_order_relaxed))
            continue;
        slot.handled.store(decision.sequence, std::memory_order_release);
        if (!isWritable(slot, decision))
            continue;

        if (std::abs(slot.parameter->getValue() - decision.position) >= 1.0e-6f)
            setNormValue(*slot.id, decision.position, decision.notifyHost);
    }
}

void ParameterManager::discardPendingAudioWrites()
{
    for (int i = 0; i < m_numAudioWriteSlots; ++i)
    {
        auto& slot = m_audioWriteSlots[static_cast<size_t>(i)];
        slot.handled.store(slot.sequence.load(std::memory_order_acquire) & ~1u, std::memory_order_release);
    }
}

bool ParameterManager::isAudioThread() const
{
    return m_audioThreadId.load() == juce::Thread::getCurrentThreadId();
}
