// The links between parameters: what moving one does to another, on whichever thread moved it.
#include "Parameters/ParameterManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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

    const float position = link.linkValue == LinkInfo::Normalised
                               ? juce::jlimit(0.0f, 1.0f, value)
                               : parameter->convertTo0to1(entry->second.range.snapToLegalValue(value));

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
                    if (S > T - g)
                    {
                        const float hi = link.linkValue == LinkInfo::Normalised ? 1.0f
                                                                                : m_params.at(link.targetId).range.end;
                        if (hi < S + g)
                            setLinkedValue(link, link.sourceId, hi - g);
                        if (const float target = std::min(hi, S + g); target != T)
                            setLinkedValue(link, link.targetId, target);
                    }
                    break;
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
                    if (S + g > T)
                    {
                        const float lo = link.linkValue == LinkInfo::Normalised ? 0.0f
                                                                                : m_params.at(link.sourceId).range.start;
                        if (T - g < lo)
                            setLinkedValue(link, link.targetId, lo + g);
                        if (const float source = std::max(lo, T - g); source != S)
                            setLinkedValue(link, link.sourceId, source);
                    }
                    break;
            }
        }
    }
}
