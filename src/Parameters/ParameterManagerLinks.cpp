// The links between parameters: what moving one does to another, on whichever thread moved it.
#include "Parameters/ParameterManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

// Where a minimum gap puts the two values (in the link's space) after one of them moved: NaN for
// a value it leaves alone. bound is the moved side's far end: the top of the target's range when
// the source moved, the bottom of the source's range when the target moved.
struct GapResult
{
    float source = std::numeric_limits<float>::quiet_NaN();
    float target = std::numeric_limits<float>::quiet_NaN();
};

GapResult minimumGap(bool sourceMoved, float source, float target, float gap, float bound)
{
    GapResult result;
    if (sourceMoved)
    {
        if (source > target - gap)
        {
            if (bound < source + gap)
                result.source = bound - gap;
            if (const float pushed = std::min(bound, source + gap); pushed != target)
                result.target = pushed;
        }
    }
    else if (source + gap > target)
    {
        if (target - gap < bound)
            result.target = bound + gap;
        if (const float pushed = std::max(bound, target - gap); pushed != source)
            result.source = pushed;
    }
    return result;
}

} // namespace

ParameterManager::LinkInfo::LinkInfo(const juce::String& source, const juce::String& target, const juce::String& lock,
                                     LinkType type, LinkValue valueSpace, float minimumGap)
    : sourceId(source), targetId(target), lockId(lock), linkType(type), linkValue(valueSpace), gap(minimumGap)
{
}

ParameterManager::LinkInfo::LinkInfo(const LinkInfo& other)
    : sourceId(other.sourceId), targetId(other.targetId), lockId(other.lockId), linkType(other.linkType),
      linkValue(other.linkValue), delta(other.delta.load()), gap(other.gap), isCalculating(other.isCalculating)
{
}

ParameterManager::LinkInfo& ParameterManager::LinkInfo::operator=(const LinkInfo& other)
{
    sourceId = other.sourceId;
    targetId = other.targetId;
    lockId = other.lockId;
    linkType = other.linkType;
    linkValue = other.linkValue;
    delta.store(other.delta.load());
    gap = other.gap;
    isCalculating = other.isCalculating;
    return *this;
}

void ParameterManager::addLink(LinkInfo link)
{
    m_links.add(std::move(link));
}

juce::String ParameterManager::linkDeltaPropertyName(const LinkInfo& link)
{
    return link.lockId + "_delta";
}

void ParameterManager::loadLinkDeltas()
{
    for (int i = 0; i < m_links.size(); ++i)
    {
        auto& link = m_links.getReference(i);
        link.delta.store(static_cast<float>(m_apvts->state.getProperty(linkDeltaPropertyName(link), 0.0)));

        // The tree now holds the truth: an offset still waiting from before the load is stale.
        if (m_linkDeltaSlots != nullptr)
            m_linkDeltaSlots[static_cast<size_t>(m_linkDeltaSlotOfLink[i])].pending.store(false);
    }
}

void ParameterManager::publishPendingLinkDeltas() const
{
    for (int i = 0; i < m_linkDeltaSlotOfLink.size(); ++i)
    {
        auto& slot = m_linkDeltaSlots[static_cast<size_t>(m_linkDeltaSlotOfLink[i])];
        if (slot.pending.exchange(false))
            m_apvts->state.setProperty(slot.propertyName, static_cast<double>(slot.value.load()), nullptr);
    }
}

float ParameterManager::setLinkDelta(LinkInfo& link, float delta) const
{
    link.delta.store(delta);

    // Offsets change on the audio thread, which must not write the tree the message thread
    // uses; the slot carries the offset to the next save.
    const int index = static_cast<int>(&link - m_links.begin());
    if (m_linkDeltaSlots != nullptr && juce::isPositiveAndBelow(index, m_linkDeltaSlotOfLink.size()))
    {
        auto& slot = m_linkDeltaSlots[static_cast<size_t>(m_linkDeltaSlotOfLink[index])];
        slot.value.store(delta);
        slot.pending.store(true);
    }
    return delta;
}

float ParameterManager::currentValueIn(LinkInfo::LinkValue space, const juce::String& id) const
{
    return space == LinkInfo::Normalised ? getNormalizedValue(id) : currentValue(id);
}

void ParameterManager::setLinkedValue(const LinkInfo& link, const juce::String& id, float value)
{
    const auto entry = m_params.find(id);
    auto* parameter = getParam(id);
    if (parameter == nullptr || entry == m_params.end())
        return;

    const float position = linkPosition(link, entry->second, *parameter, value);

    if (!isAudioThread())
    {
        parameter->setValueNotifyingHost(position);
        return;
    }

    // Writing a parameter here would take the framework's listener locks and tell the host from
    // the audio thread: the result is the audio thread's at once, and the message thread writes it.
    // Following a held value, the target keeps the user's own value for a save (and for whoever
    // ends the hold), not the one the link pushed it to. A target held already stays held when
    // the user's change pushes it: the user's value is what the link makes of it.
    float heldUserValue = std::numeric_limits<float>::quiet_NaN();
    if (entry->second.audioWriteSlot >= 0)
    {
        const auto& target = m_audioWriteSlots[static_cast<size_t>(entry->second.audioWriteSlot)];
        heldUserValue = target.heldUserValue.load(std::memory_order_relaxed);
        if (m_linkingHeldValue && std::isnan(heldUserValue))
            heldUserValue = currentValue(target);
        else if (!m_linkingHeldValue && !std::isnan(heldUserValue))
            heldUserValue = linkedUserValue(link, id, heldUserValue,
                                            entry->second.range.snapToLegalValue(parameter->convertFrom0to1(position)));
    }
    decideOnAudioThread(entry->first, entry->second, position, true, heldUserValue);
}

float ParameterManager::linkPosition(const LinkInfo& link, const ParamData& record,
                                     const juce::RangedAudioParameter& parameter, float value)
{
    return link.linkValue == LinkInfo::Normalised ? juce::jlimit(0.0f, 1.0f, value)
                                                  : parameter.convertTo0to1(record.range.snapToLegalValue(value));
}

float ParameterManager::linkedValue(const Reader& moved, float movedValue, const Reader& other, float otherValue) const
{
    if (moved.m_slot == nullptr || other.m_slot == nullptr || moved.m_slot->parameter == nullptr
        || other.m_slot->parameter == nullptr)
        return otherValue;
    const auto& movedId = *moved.m_slot->id;
    const auto& otherId = *other.m_slot->id;
    for (const auto& link : m_links)
    {
        const bool sourceMoved = link.sourceId == movedId && link.targetId == otherId;
        if (link.linkType != LinkInfo::MinGap || (!sourceMoved && !(link.sourceId == otherId && link.targetId == movedId)))
            continue;
        if (link.lockId.isNotEmpty() && currentValue(link.lockId) <= 0.5f)
            continue;

        // In the link's space and back, as setLinkedValue and the decision it makes would go.
        const auto inLinkSpace = [&link](const AudioWriteSlot& slot, float plain) {
            return link.linkValue == LinkInfo::Normalised ? slot.parameter->convertTo0to1(plain) : plain;
        };
        const auto& source = sourceMoved ? *moved.m_slot : *other.m_slot;
        const auto& target = sourceMoved ? *other.m_slot : *moved.m_slot;
        const float S = inLinkSpace(source, sourceMoved ? movedValue : otherValue);
        const float T = inLinkSpace(target, sourceMoved ? otherValue : movedValue);
        const bool normalised = link.linkValue == LinkInfo::Normalised;
        const float bound = sourceMoved ? (normalised ? 1.0f : target.record->range.end)
                                        : (normalised ? 0.0f : source.record->range.start);
        const auto result = minimumGap(sourceMoved, S, T, link.gap, bound);
        if (const float pushed = sourceMoved ? result.target : result.source; !std::isnan(pushed))
        {
            const auto& record = *other.m_slot->record;
            const float position = linkPosition(link, record, *other.m_slot->parameter, pushed);
            otherValue = record.range.snapToLegalValue(other.m_slot->parameter->convertFrom0to1(position));
        }
    }
    return otherValue;
}

float ParameterManager::linkedUserValue(const LinkInfo& link, const juce::String& id, float userValue, float pushed)
{
    // A minimum gap moves the user's value only as far as the gap asks; the other kinds tie the
    // target to the value that moved.
    if (link.linkType != LinkInfo::MinGap)
        return pushed;
    return id == link.targetId ? std::max(userValue, pushed) : std::min(userValue, pushed);
}

void ParameterManager::checkAndCalculateLinks(const juce::String& id)
{
    for (auto& link : m_links)
    {
        const bool isLock = link.lockId.isNotEmpty() && id == link.lockId;
        const bool isSource = id == link.sourceId;
        const bool isTarget = id == link.targetId;

        if ((!isLock && !isSource && !isTarget) || link.isCalculating)
            continue;

        const bool lockOn = link.lockId.isEmpty() || currentValue(link.lockId) > 0.5f;

        const float S = currentValueIn(link.linkValue, link.sourceId);
        const float T = currentValueIn(link.linkValue, link.targetId);

        const auto& changed = m_params.at(id);
        const float P = link.linkValue == LinkInfo::Normalised ? changed.range.convertTo0to1(changed.value)
                                                                : changed.value;

        const juce::ScopedValueSetter<bool> calculating(link.isCalculating, true);

        if (isLock)
        {
            if (!lockOn)
                continue;
            if (link.linkType == LinkInfo::Copy)
                setLinkedValue(link, link.targetId, S);
            else if (link.linkType == LinkInfo::Offset || link.linkType == LinkInfo::Mirror)
                setLinkDelta(link, S - T);
            continue;
        }

        if (!lockOn)
            continue;

        const float d = link.delta.load();
        const float g = link.gap;

        if (isSource)
        {
            switch (link.linkType)
            {
                case LinkInfo::Copy:
                    setLinkedValue(link, link.targetId, S);
                    break;
                case LinkInfo::Offset:
                    setLinkedValue(link, link.targetId, S - d);
                    break;
                case LinkInfo::Mirror:
                    setLinkedValue(link, link.targetId, S - setLinkDelta(link, d + 2.0f * (S - P)));
                    break;
                case LinkInfo::MinGap:
                {
                    const float hi = link.linkValue == LinkInfo::Normalised ? 1.0f
                                                                            : m_params.at(link.targetId).range.end;
                    const auto result = minimumGap(true, S, T, g, hi);
                    if (!std::isnan(result.source))
                        setLinkedValue(link, link.sourceId, result.source);
                    if (!std::isnan(result.target))
                        setLinkedValue(link, link.targetId, result.target);
                    break;
                }
            }
        }
        else
        {
            switch (link.linkType)
            {
                case LinkInfo::Copy:
                    setLinkedValue(link, link.sourceId, T);
                    break;
                case LinkInfo::Offset:
                    setLinkedValue(link, link.sourceId, T + d);
                    break;
                case LinkInfo::Mirror:
                    setLinkedValue(link, link.sourceId, T + setLinkDelta(link, d - 2.0f * (T - P)));
                    break;
                case LinkInfo::MinGap:
                {
                    const float lo = link.linkValue == LinkInfo::Normalised ? 0.0f
                                                                            : m_params.at(link.sourceId).range.start;
                    const auto result = minimumGap(false, S, T, g, lo);
                    if (!std::isnan(result.target))
                        setLinkedValue(link, link.targetId, result.target);
                    if (!std::isnan(result.source))
                        setLinkedValue(link, link.sourceId, result.source);
                    break;
                }
            }
        }
    }
}
