/*
 * Loads real bank files through a manager and checks the ids it gives out, the errors it reports
 * and the calls its listeners get. The two ways of loading fail differently: loadFile throws,
 * while scanDirectory writes a line to stderr and goes on. Ids count up from 0 with each attempt
 * to load, so the expected numbers depend on the order of the calls in a test. Activation is a
 * separate step that takes one of these ids.
 */
#include "Core/Sampler/SampleBankManager.h"

#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Support/FixtureBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Verod::Core::Exception;
using Verod::Core::Sampler::SampleBankManager;
using Verod::Core::Sampler::SampleBankManagerListener;
using namespace Verod::Test;

// Keeps the calls in order as pairs of kind and bank id, so a test can compare the whole history,
// repeats included.
struct RecordingListener : SampleBankManagerListener
{
    virtual ~RecordingListener() = default;

    void onSampleBankLoaded(const SampleBankManager& manager, int bankId) override
    {
        events.emplace_back("loaded", bankId);
        // Looks the bank up from inside the callback, so storing it only after the notification
        // would fail here.
        EXPECT_NE(manager.getSampleBank(bankId), nullptr) << "the bank is stored before listeners hear of it";
    }
    void onActiveSampleBankChanged(const SampleBankManager&, int bankId) override
    {
        events.emplace_back("active", bankId);
    }
    std::vector<std::pair<std::string, int>> events;
};

class SampleBankManagerTest : public ::testing::Test
{
protected:
    std::filesystem::path writeBank(const std::string& name, const BankDescription& description = makeBankDescription(),
                                    bool enciphered = false)
    {
        return FixtureBank::fromDescription(description).writeTo(m_folder.file(name), enciphered).getFullPathName().toStdString();
    }

    // Writes text as it stands, for files that have a bank's name but not its content.
    std::filesystem::path writeBytes(const std::string& name, const std::string& bytes)
    {
        const auto file = m_folder.file(name);
        file.replaceWithText(bytes);
        return file.getFullPathName().toStdString();
    }

    static std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

    // Members are destroyed in reverse order, so the folder object outlives the manager that
    // loaded files from it.
    ScopedTempFolder m_folder;
    SampleBankManager m_manager;
};

TEST_F(SampleBankManagerTest, ScanLoadsOnlyBankFilesAndSkipsBadOnes)
{
    // Every file written here is a valid bank. Only a.sbe may load: b.txt has another extension,
    // c.SBE differs in letter case, and sub/d.sbe lies in a subfolder, which the scan does not
    // enter.
    writeBank("a.sbe");
    writeBank("b.txt");
    writeBank("c.SBE");
    std::filesystem::create_directory(m_folder.folder().getFullPathName().toStdString() + "/sub");
    writeBank("sub/d.sbe");

    testing::internal::CaptureStderr();
    const auto ids = m_manager.scanDirectory(m_folder.folder().getFullPathName().toStdString());
    // Files that are passed over are not errors, so nothing is reported about them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(ids, std::vector<int>{0});
    EXPECT_EQ(m_manager.getSampleBank(0)->getSamples().size(), 14u);
}

TEST_F(SampleBankManagerTest, FailedFileUsesUpItsIdAndIsReported)
{
    const auto bad = writeBytes("bad.sbe", "not a bank");
    const auto good = writeBank("good.sbe");
    const auto missing = m_folder.file("missing.sbe").getFullPathName().toStdString();

    // This attempt takes id 0 although it fails, so the next bank gets 1. The missing file then
    // takes 2, and loading the good file again gives a new id, 3, instead of the earlier one.
    EXPECT_THROW(m_manager.loadFile(bad), Exception);
    EXPECT_EQ(m_manager.loadFile(good), 1);
    try
    {
        m_manager.loadFile(missing);
        FAIL() << "loaded a missing file";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getMessage(), "File " + quoted(missing) + " does not exist");
    }
    EXPECT_EQ(m_manager.loadFile(good), 3);
    // Ids of failed loads stay empty, so a caller must be ready for null from getSampleBank.
    EXPECT_EQ(m_manager.getSampleBank(0), nullptr);
    EXPECT_EQ(m_manager.getSampleBank(2), nullptr);
}

TEST_F(SampleBankManagerTest, ScanReportsEveryRejectedBankInOneLine)
{
    auto unknownFormat = makeBankDescription();
    unknownFormat.Format = "43A96709-421E-4D30-9B00-FF6A6E9A2CEC";
    auto percussiveText = makeBankDescription();
    percussiveText.Samples[0].Extra = {{"percussive", "maybe"}};
    // Starts with 15 samples so that 14 remain after the removal. The count is then still
    // acceptable, and only the missing id 7 can cause the rejection.
    auto gap = makeBankDescription(15);
    gap.Samples.erase(gap.Samples.begin() + 6); // ids 1-6, 8-15

    struct Case
    {
        const char* label;
        std::filesystem::path path;
        std::string message;
    };
    const std::vector<Case> cases{
        {"unknown format", writeBank("old.sbe", unknownFormat), "Invalid sample bank format"},
        {"unreadable record", writeBank("typed.sbe", percussiveText), "Invalid property value `Percussive`"},
        {"ids not covering the keys", writeBank("gap.sbe", gap), "Sample bank has no sample with id 7"},
    };
    for (const auto& c : cases)
    {
        // Each bad bank is copied to a folder of its own, so that a scan meets one file and the
        // captured text can be compared in full. The path in the message is that of the copy.
        ScopedTempFolder folder;
        const auto path = folder.file(c.path.filename().string()).getFullPathName().toStdString();
        std::filesystem::copy_file(c.path, path);

        testing::internal::CaptureStderr();
        EXPECT_TRUE(m_manager.scanDirectory(folder.folder().getFullPathName().toStdString()).empty()) << c.label;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Failed to load sample bank file " + quoted(path) + ":" + c.message + "\n")
            << c.label;
    }

    // A folder that does not exist gives no ids and no exception. The wording of the report is
    // left open; only its presence is checked.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_manager.scanDirectory(m_folder.file("no-such-folder").getFullPathName().toStdString()).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SampleBankManagerTest, FirstSampleOfAnIdWins)
{
    auto description = makeBankDescription();
    // Index 2 is the sample with id 3. The entry added next repeats that id with another tempo, so
    // 90 or 100 shows which of them was kept.
    description.Samples[2].Extra = {{"bpm", "90"}};
    description.Samples.push_back({3, "Second three", "audio/1.wav", {{"bpm", "100"}}});
    const auto id = m_manager.loadFile(writeBank("dupe.sbe", description));
    const auto bank = m_manager.getSampleBank(id);
    // The file lists 15 samples, but the repeated id is dropped.
    EXPECT_EQ(bank->getSamples().size(), 14u);
    EXPECT_EQ(bank->getSamples().at(3)->getProperties().Bpm, 90.0);
}

TEST_F(SampleBankManagerTest, ListenersHearLoadsAndActivations)
{
    // `twice` is registered two times and must hear each event two times.
    RecordingListener listener;
    RecordingListener twice;
    m_manager.registerListener(&listener);
    m_manager.registerListener(&twice);
    m_manager.registerListener(&twice);

    // The active id is 0 from the start, even though no bank has that id yet; the active bank can
    // therefore be null.
    EXPECT_EQ(m_manager.getActiveSampleBankId(), 0);
    EXPECT_EQ(m_manager.getSampleBank(0), nullptr);

    const auto first = m_manager.loadFile(writeBank("one.sbe"));
    const auto second = m_manager.loadFile(writeBank("two.sbe", makeBankDescription(), true));
    // An unknown id is refused: the active id stays the same and no listener is called.
    EXPECT_FALSE(m_manager.setActiveSampleBank(7));
    EXPECT_EQ(m_manager.getActiveSampleBankId(), 0);
    EXPECT_TRUE(m_manager.setActiveSampleBank(second));
    EXPECT_EQ(m_manager.getActiveSampleBankId(), second);

    using Events = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(listener.events, (Events{{"loaded", first}, {"loaded", second}, {"active", second}}));
    EXPECT_EQ(twice.events,
              (Events{{"loaded", first}, {"loaded", first}, {"loaded", second}, {"loaded", second},
                      {"active", second}, {"active", second}}));

    m_manager.unregisterListener(&twice);
    twice.events.clear();
    // This bank is already active, and activating it again still notifies the listeners.
    EXPECT_TRUE(m_manager.setActiveSampleBank(second));
    EXPECT_EQ(twice.events, (Events{{"active", second}})) << "one unregister removes one entry";
}

TEST_F(SampleBankManagerTest, ListenerMayChangeTheListFromAnActivation)
{
    // Unregisters itself while the manager is in the middle of notifying. The manager must cope
    // with its list changing at that moment.
    struct SelfRemoving : SampleBankManagerListener
    {
        virtual ~SelfRemoving() = default;
        void onSampleBankLoaded(const SampleBankManager&, int) override {}
        void onActiveSampleBankChanged(const SampleBankManager&, int) override
        {
            ++calls;
            manager->unregisterListener(this);
        }
        SampleBankManager* manager = nullptr;
        int calls = 0;
    } listener;
    // Must be set before an activation, because the callback goes through this pointer.
    listener.manager = &m_manager;
    m_manager.registerListener(&listener);

    const auto id = m_manager.loadFile(writeBank("one.sbe"));
    EXPECT_TRUE(m_manager.setActiveSampleBank(id));
    // The bank is activated again, but the listener has left the list, so the count stays at 1.
    EXPECT_TRUE(m_manager.setActiveSampleBank(id));
    EXPECT_EQ(listener.calls, 1);
}
} // namespace
