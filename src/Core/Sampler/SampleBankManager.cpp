/*
 * Turns the bank files of a folder into playable banks and keeps them in a map by id, from which
 * other code fetches them or picks the active one. A scan passes each matching file to the loader,
 * which reads its record, builds the samples, stores the bank and then notifies the listeners. The
 * map, listener list and id counter share one recursive mutex, taken once per file rather than for
 * a whole scan.
 */
#include "Core/Sampler/SampleBankManager.h"

#include "Core/Constants.h"
#include "Core/Error.h"
#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

namespace Verod::Core::Sampler
{
namespace
{
void reportFailedFile(const std::filesystem::path& file, const std::string& message)
{
    Error() << "Failed to load sample bank file " << file << ":" << message;
}

// The keys play ids 1 to 14 by default; a bank without one of them could not be played.
void requireDefaultSampleIds(const Model::SampleBank& record)
{
    // A set makes repeated ids count once, and ids above the default range are allowed. A bank
    // with ids 1 to 13 and 20 throws for 14.
    std::set<int> ids;
    for (const auto& sample : record.Samples)
        ids.insert(sample.Id);
    for (int id = 1; id <= SampleBankManager::k_numDefaultSampleIds; ++id)
        if (!ids.contains(id))
            throw Exception() << "Sample bank has no sample with id " << std::to_string(id);
}
} // namespace

std::vector<int> SampleBankManager::scanDirectory(const std::filesystem::path& directory)
{
    std::vector<int> ids;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error)
    {
        Error() << "Failed to scan sample bank folder " << directory << ":" << error.message();
        return ids;
    }

    for (; entries != std::filesystem::directory_iterator(); entries.increment(error))
    {
        if (error)
        {
            Error() << "Failed to scan sample bank folder " << directory << ":" << error.message();
            break;
        }

        const auto& path = entries->path();
        if (path.extension() != Constants::k_sampleBankFileExtension)
            continue;

        // One bad bank must never stop the program: besides our own exception, library and
        // system errors (memory, file system) skip the file too.
        try
        {
            ids.push_back(loadFile(path));
        }
        catch (const Exception& e)
        {
            reportFailedFile(path, e.getMessage());
        }
        catch (const std::exception& e)
        {
            reportFailedFile(path, e.what());
        }
    }
    return ids;
}

int SampleBankManager::loadFile(const std::filesystem::path& file)
{
    // Held through the file read and the callbacks, so other threads' lookups wait until the load
    // ends. The mutex must be recursive: a listener called below may look up the new bank on this
    // same thread.
    std::lock_guard lock(m_mutex);
    // Taken before anything can throw, so ids may have gaps: if the second of three files fails,
    // the others get 0 and 2.
    const auto id = m_nextId++;

    std::error_code error;
    if (!std::filesystem::exists(file, error))
        throw Exception() << "File " << file << " does not exist";

    auto reader = std::make_shared<SampleBankFileReader>(file);
    const auto record = reader->getSampleBank();
    // Built before the map is touched, so a bank that throws here leaves no entry behind.
    std::shared_ptr<SampleBank> bank = createSampleBank(record, std::move(reader));
    m_sampleBanks[id] = std::move(bank);

    for (auto* listener : m_listeners)
        listener->onSampleBankLoaded(*this, id);
    return id;
}

std::unique_ptr<SampleBank> SampleBankManager::createSampleBank(const Model::SampleBank& record,
                                                                std::shared_ptr<SampleBankFileReader> reader)
{
    // Checked first, so an incomplete bank is rejected before any sample is built.
    requireDefaultSampleIds(record);

    std::unordered_map<int, std::shared_ptr<Sample::Sample>> samples;
    for (const auto& sampleRecord : record.Samples)
    {
        // The first record with a given id wins.
        if (samples.contains(sampleRecord.Id))
            continue;
        samples.emplace(sampleRecord.Id, std::make_shared<Sample::Sample>(sampleRecord, reader));
    }
    return std::make_unique<SampleBank>(record.Uuid, record.Format, record.Name, std::move(samples), record.Key);
}

void SampleBankManager::registerListener(SampleBankManagerListener* listener)
{
    std::lock_guard lock(m_mutex);
    // Duplicates are not filtered: a listener registered twice is called twice, and each
    // unregistration removes one entry.
    m_listeners.push_back(listener);
}

void SampleBankManager::unregisterListener(SampleBankManagerListener* listener)
{
    std::lock_guard lock(m_mutex);
    if (const auto found = std::find(m_listeners.begin(), m_listeners.end(), listener); found != m_listeners.end())
        m_listeners.erase(found);
}

std::shared_ptr<SampleBank> SampleBankManager::getSampleBank(int id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sampleBanks.find(id);
    // Null also covers an id used up by a failed load.
    return found != m_sampleBanks.end() ? found->second : nullptr;
}

bool SampleBankManager::setActiveSampleBank(int id)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_sampleBanks.contains(id))
            return false;
        m_activeId = id;
    }

    // Looping over a copy lets a callback register or unregister listeners without invalidating
    // the iteration. The active id is read again for each listener, so if one callback switches
    // banks, those after it receive the newer id.
    std::vector<SampleBankManagerListener*> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    // Without the lock: a listener may call every operation of the manager from here.
    for (auto* listener : listeners)
        listener->onActiveSampleBankChanged(*this, m_activeId.load());
    return true;
}
} // namespace Verod::Core::Sampler
