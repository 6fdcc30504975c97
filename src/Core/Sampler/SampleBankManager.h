#pragma once

#include "Core/Model/SampleBank.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManagerListener.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Verod::Core::Sampler
{
class SampleBankFileReader;

// Keeps every bank loaded from the bank folder under an integer id, remembers the active one
// and tells its listeners. Banks are only added, never unloaded before the manager goes.
class SampleBankManager
{
public:
    // Ids 1 to this must all be present: the keys play them by default.
    static constexpr int k_numDefaultSampleIds = 14;

    SampleBankManager() = default;
    ~SampleBankManager() = default;

    SampleBankManager(const SampleBankManager&) = delete;
    SampleBankManager& operator=(const SampleBankManager&) = delete;

    // Loads every ".sbe" file of the folder (not of its subfolders) in listing order and returns
    // the ids of those that loaded. A file that fails is reported in one error line and
    // skipped; no exception leaves the scan.
    std::vector<int> scanDirectory(const std::filesystem::path& directory);

    // Loads one bank file and returns its id; throws Verod::Core::Exception on failure. The id
    // is used up either way.
    int loadFile(const std::filesystem::path& file);

    // Uses no state of the manager.
    static std::unique_ptr<SampleBank> createSampleBank(const Model::SampleBank& record,
                                                        std::shared_ptr<SampleBankFileReader> reader);

    void registerListener(SampleBankManagerListener* listener);
    void unregisterListener(SampleBankManagerListener* listener);

    std::shared_ptr<SampleBank> getSampleBank(int id) const;

    // False, with no notification, for an id that no loaded bank has.
    bool setActiveSampleBank(int id);
    int getActiveSampleBankId() const { return m_activeId.load(); }

private:
    int m_nextId = 0;
    std::atomic<int> m_activeId{0};
    std::unordered_map<int, std::shared_ptr<SampleBank>> m_sampleBanks;
    std::vector<SampleBankManagerListener*> m_listeners;
    mutable std::recursive_mutex m_mutex;
};
} // namespace Verod::Core::Sampler
