/*
 * Checks the preset manager against real files in a scratch folder: how files are grouped, how
 * stepping, loading and saving move the current preset, and how a restored state or a rescan finds
 * it again. The files carry different gains, so the gain read back from the fake processor tells
 * which one was really loaded. Tests that need a library write its files before createManager(),
 * because the list is expected right after construction. No watcher thread is passed, so later
 * changes on disk are picked up through an explicit rescan, whose result arrives while messages
 * are pumped.
 */
#include "Plugin/PresetManager.h"
#include "Plugin/PluginStateFixtures.h"

#include <gtest/gtest.h>

namespace Verod::Plugin
{
namespace
{

using Testing::FakeStateProcessor;
using Testing::pumpMessagesUntil;
using Testing::ScratchFolder;
using Preset = PresetManager::Preset;

// Serialises a minimal processor state. The gain acts as a fingerprint of the file, and a valid
// currentPreset is embedded as a child, as in a state that remembers its preset.
juce::MemoryBlock stateBytes(float gain, const juce::ValueTree& currentPreset = {})
{
    juce::ValueTree tree("verod_state");
    tree.setProperty("test_gain", gain, nullptr);
    // A default ValueTree is invalid and adds no child. A node can have only one parent, so a copy
    // is attached and the caller's tree stays free for reuse.
    if (currentPreset.isValid())
        tree.appendChild(currentPreset.createCopy(), nullptr);

    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    return block;
}

// Keeps each notified preset in order, so changes.back() is the latest one, and counts list
// changes separately.
struct RecordingListener : PresetManager::PresetManagerListener
{
    virtual ~RecordingListener() = default;
    void presetChanged(const Preset& current) override { changes.push_back(current); }
    void presetListChanged() override { ++listChanges; }

    std::vector<Preset> changes;
    int listChanges = 0;
};

// Members are destroyed in reverse order, so the manager goes before the listener, the processor
// and the folder it works on.
class PresetManagerTest : public ::testing::Test
{
protected:
    ~PresetManagerTest() override
    {
        // The manager is null when a test ends before createManager(), for instance after a failed
        // assertion.
        if (manager != nullptr)
            manager->removeListener(&listener);
    }

    // Creates missing parent folders, so a nested path can be given directly. A failed assertion
    // leaves only this helper; the calling test runs on, already marked as failed.
    void writePreset(const juce::String& relativePath, float gain)
    {
        const auto file = root.getChildFile(relativePath);
        ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
        const auto bytes = stateBytes(gain);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    // Scans what is on disk at the time of the call. A second call builds the new manager before
    // the old one is destroyed, so a test that calls it repeatedly detaches the listener from the
    // old one first.
    PresetManager& createManager()
    {
        manager = std::make_unique<PresetManager>(processor, processor.parameters, root, ".cvp;.cvlp", nullptr);
        manager->addListener(&listener);
        return *manager;
    }

    // Needs a manager to exist. The names keep the manager's order, so comparing the result also
    // checks sorting.
    juce::StringArray presetNames(const juce::String& category) const
    {
        juce::StringArray names;
        for (const auto& preset : manager->getPresetsInCategory(juce::Identifier(category)))
            names.add(preset.getPresetName().toString());
        return names;
    }

    // Goes through createPresetFromFile() as a caller would; the path is relative to the root, and
    // a manager must exist.
    bool load(const juce::String& relativePath)
    {
        return manager->loadPreset(manager->createPresetFromFile(root.getChildFile(relativePath)));
    }

    ScratchFolder scratch;
    // Initialised from scratch, so it has to stay below it.
    const juce::File root = scratch / "Presets";
    FakeStateProcessor processor;
    RecordingListener listener;
    std::unique_ptr<PresetManager> manager;
};

TEST_F(PresetManagerTest, LibraryGroupsPresetsByFirstFolder)
{
    writePreset("Basic/Init.cvlp", 0.1f);
    writePreset("Basic/Keys/Soft.cvp", 0.2f);
    writePreset("Lead.cvp", 0.3f);
    writePreset("Saved Presets/Mine.cvp", 0.4f);
    // One name in one folder under two extensions is one preset.
    writePreset("Basic/Pad.cvp", 0.5f);
    writePreset("Basic/Pad.cvlp", 0.6f);
    // An extension outside the manager's list must not turn up in any category.
    writePreset("Basic/notes.txt", 0.7f);

    auto& presets = createManager();

    // A file lying directly in the root forms a category under its own full name, extension
    // included.
    EXPECT_EQ(presets.getCategories(), (juce::StringArray { "All", "Space", "Basic", "Lead.cvp", "Saved Presets" }));
    // The count is one lower than the list is long: five entries give 4 here, and three give 2 for
    // the empty library.
    EXPECT_EQ(presets.getNumCategories(), 4);
    // Soft lies one folder deeper but still belongs to Basic, and Pad appears once although two
    // files carry the name.
    EXPECT_EQ(presetNames("Basic"), (juce::StringArray { "Init", "Pad", "Soft" }));
    EXPECT_EQ(presetNames("Lead.cvp"), juce::StringArray { "Lead" });
    EXPECT_EQ(presetNames("Saved Presets"), juce::StringArray { "Mine" });
    // The combined list is sorted by name across categories, not category by category.
    EXPECT_EQ(presetNames("All"), (juce::StringArray { "Init", "Lead", "Mine", "Pad", "Soft" }));
    EXPECT_TRUE(presetNames("Elsewhere").isEmpty());
}

TEST_F(PresetManagerTest, EmptyRootHoldsOnlyTheEmptyUserCategory)
{
    auto& presets = createManager();

    // No test code creates this folder, so building the manager must have done it.
    EXPECT_TRUE(root.getChildFile("Saved Presets").isDirectory());
    EXPECT_EQ(presets.getCategories(), (juce::StringArray { "All", "Space", "Saved Presets" }));
    EXPECT_EQ(presets.getNumCategories(), 2);
    EXPECT_TRUE(presetNames("All").isEmpty());

    // With nothing to land on, a step in either direction must end by itself instead of searching
    // on for a filled category, and must not touch the processor.
    presets.incrementPreset(true);
    presets.incrementPreset(false);
    EXPECT_EQ(processor.restoreCount, 0);
    EXPECT_EQ(presets.getCurrentPreset(), Preset());
}

TEST_F(PresetManagerTest, CategoryIsTheFirstFolderBelowTheRoot)
{
    auto& presets = createManager();

    // None of these files is created, so the category has to follow from the path alone.
    // "..odd.cvp" starts with two dots yet lies inside the root, so it must not be mistaken for a
    // path that leads out. Files outside the root count as user presets.
    const struct
    {
        juce::File file;
        const char* category;
    } cases[] = {
        { root.getChildFile("Basic/Init.cvlp"), "Basic" },
        { root.getChildFile("Basic/Keys/Deep/Soft.cvp"), "Basic" },
        { root.getChildFile("Lead.cvp"), "Lead.cvp" },
        { root.getChildFile("..odd.cvp"), "..odd.cvp" },
        { scratch / "Elsewhere/Mine.cvp", "Saved Presets" },
        { juce::File("/Mine.cvp"), "Saved Presets" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.file.getFullPathName());
        EXPECT_EQ(presets.getCatFromLocation(testCase.file).toString(), testCase.category);
    }
}

TEST_F(PresetManagerTest, NextAndPreviousWrapAndSkipAnEmptyUserCategory)
{
    // Categories step in alphabetical order and "Saved Presets" is always there but empty: it
    // sorts between Alpha and Zed, before Zed and Zoo, or after Alpha and Beta.
    const std::vector<const char*> middle { "Alpha/a1.cvp", "Alpha/a2.cvp", "Zed/z1.cvp" };
    const std::vector<const char*> first { "Zed/z1.cvp", "Zoo/o1.cvp", "Zoo/o2.cvp" };
    const std::vector<const char*> last { "Alpha/a1.cvp", "Beta/b1.cvp" };

    // Where the empty "Saved Presets" falls among the categories: middle, first, last.
    const struct
    {
        const char* label;
        // A reference, so the three lists above must outlive the table.
        const std::vector<const char*>& files;
        const char* start; // empty: no current preset
        bool next;
        const char* expected;
    } cases[] = {
        { "within a category", middle, "Alpha/a1.cvp", true, "Alpha/a2.cvp" },
        { "next skips the middle", middle, "Alpha/a2.cvp", true, "Zed/z1.cvp" },
        { "previous skips the middle", middle, "Zed/z1.cvp", false, "Alpha/a2.cvp" },
        { "next wraps", middle, "Zed/z1.cvp", true, "Alpha/a1.cvp" },
        { "previous wraps", middle, "Alpha/a1.cvp", false, "Zed/z1.cvp" },
        { "next wraps over a first empty category", first, "Zoo/o2.cvp", true, "Zed/z1.cvp" },
        { "previous wraps over a first empty category", first, "Zed/z1.cvp", false, "Zoo/o2.cvp" },
        { "next wraps over a last empty category", last, "Beta/b1.cvp", true, "Alpha/a1.cvp" },
        { "previous wraps over a last empty category", last, "Alpha/a1.cvp", false, "Beta/b1.cvp" },
        { "next without a current preset", middle, "", true, "Alpha/a1.cvp" },
        { "previous without a current preset", middle, "", false, "Alpha/a1.cvp" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.label);
        // Removes the files of the previous case; otherwise they would join the library of this
        // one.
        root.deleteRecursively();
        // The gain follows the position in the list: in the middle set a1 gets 0.1, a2 gets 0.2
        // and z1 gets 0.3.
        for (size_t index = 0; index < testCase.files.size(); ++index)
            writePreset(testCase.files[index], (float) (index + 1) / 10.0f);
        auto& presets = createManager();

        // Without a loaded start, both directions are expected to land on the first preset.
        if (*testCase.start != 0)
        {
            ASSERT_TRUE(load(testCase.start));
        }
        presets.incrementPreset(testCase.next);

        const auto expected = root.getChildFile(testCase.expected);
        EXPECT_EQ(presets.getCurrentPreset().file, expected);
        EXPECT_EQ(presets.getCurrentPreset().getPresetCategory().toString(), expected.getParentDirectory().getFileName());
        // Finds the expected file's position to recompute its gain. For "next skips the middle"
        // Zed/z1.cvp is at index 2, so the processor must hold 0.3. This shows that the step
        // loaded the file and did not merely select it.
        const auto expectedIndex = std::find_if(testCase.files.begin(), testCase.files.end(),
                                                [&](const char* path) { return root.getChildFile(path) == expected; })
                                   - testCase.files.begin();
        EXPECT_FLOAT_EQ(processor.getGain(), (float) (expectedIndex + 1) / 10.0f);
        // The next round replaces this manager, and the fixture's destructor only detaches from
        // the last one.
        manager->removeListener(&listener);
    }
}

TEST_F(PresetManagerTest, LoadRestoresTheStateAndRecordsTheCurrentPreset)
{
    writePreset("Basic/Init.cvlp", 0.25f);
    auto& presets = createManager();
    const auto preset = presets.createPresetFromFile(root.getChildFile("Basic/Init.cvlp"));

    ASSERT_TRUE(presets.loadPreset(preset));

    EXPECT_FLOAT_EQ(processor.getGain(), 0.25f);
    EXPECT_EQ(presets.getCurrentPreset(), preset);
    EXPECT_FALSE(presets.isCurrentlyLoadingPreset());
    // The record lives in the processor's own state tree, so it travels with a state saved later.
    const auto recorded = processor.parameters.state.getChildWithName(PresetManager::CurrPresetTreeId);
    EXPECT_EQ(recorded[PresetManager::CurrPresetFileId].toString(), preset.file.getFullPathName());
    EXPECT_EQ(recorded[PresetManager::CurrPresetCatId].toString(), "Basic");
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_EQ(listener.changes.back(), preset);

    // A listener added after the load is told the current preset at once, exactly one time,
    // without waiting for the next change.
    RecordingListener late;
    presets.addListener(&late);
    ASSERT_EQ(late.changes.size(), 1u);
    EXPECT_EQ(late.changes.front(), preset);
    // This listener dies with the test body, before the fixture's manager, so it must be detached
    // here.
    presets.removeListener(&late);
}

TEST_F(PresetManagerTest, LoadRefusesFilesThatHoldNoStateOfThisProcessor)
{
    auto& presets = createManager();
    // A value to recognise afterwards: a refused load must leave it as it is.
    processor.setGain(0.5f);

    juce::MemoryBlock otherTree;
    {
        juce::MemoryOutputStream stream(otherTree, false);
        juce::ValueTree("preferences").writeToStream(stream);
    }
    // Three escaped bytes, eighteen characters and the closing zero make up the 22 bytes.
    const juce::MemoryBlock garbage("\x07\xff\x13 not a tree at all", 22);

    const struct
    {
        const char* label;
        const juce::MemoryBlock* content; // null: no file at all
    } cases[] = {
        { "zero-length", nullptr },
        { "garbage", &garbage },
        { "another tree type", &otherTree },
        { "missing", nullptr },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.label);
        const auto file = root.getChildFile(juce::String("Basic/") + testCase.label + ".cvp");
        file.getParentDirectory().createDirectory();
        // Two cases have null content and the label tells them apart: "zero-length" gets an empty
        // file, "missing" gets none.
        if (testCase.content != nullptr)
            file.replaceWithData(testCase.content->getData(), testCase.content->getSize());
        else if (juce::String(testCase.label) == "zero-length")
            file.create();

        EXPECT_FALSE(presets.loadPreset(presets.createPresetFromFile(file)));
        // Stays at zero over all cases, so a file is rejected before the processor is asked to
        // restore anything.
        EXPECT_EQ(processor.restoreCount, 0);
        EXPECT_FLOAT_EQ(processor.getGain(), 0.5f);
        EXPECT_EQ(presets.getCurrentPreset(), Preset());
    }
}

TEST_F(PresetManagerTest, SaveWritesAStateThatNamesItsOwnFile)
{
    writePreset("Saved Presets/Take 1.cvp", 0.1f);
    auto& presets = createManager();
    processor.setGain(0.7f);

    // The dot belongs to the name, so the extension must be appended. Replacing what follows the
    // last dot would give "Take 1.cvp" and overwrite the neighbour.
    const auto file = presets.getUserPresetFile("Take 1.5");
    ASSERT_EQ(file, root.getChildFile("Saved Presets/Take 1.5.cvp"));
    ASSERT_TRUE(presets.savePreset(file));

    // Read back from disk: the saved bytes must already name the new file as their current preset,
    // not the one that was current before the save.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const auto saved = juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
    EXPECT_FLOAT_EQ((float) saved["test_gain"], 0.7f);
    const auto named = saved.getChildWithName(PresetManager::CurrPresetTreeId);
    EXPECT_EQ(named[PresetManager::CurrPresetFileId].toString(), file.getFullPathName());
    EXPECT_EQ(named[PresetManager::CurrPresetCatId].toString(), "Saved Presets");
    EXPECT_EQ(presets.getCurrentPreset().file, file);

    // The neighbour whose name is a prefix is untouched; saving again replaces the same file.
    processor.setGain(0.9f);
    // An existing file does not lead to a numbered variant; the same name maps to the same path.
    ASSERT_EQ(presets.getUserPresetFile("Take 1.5"), file);
    ASSERT_TRUE(presets.savePreset(file));
    EXPECT_TRUE(load("Saved Presets/Take 1.cvp"));
    EXPECT_FLOAT_EQ(processor.getGain(), 0.1f);
    EXPECT_TRUE(load("Saved Presets/Take 1.5.cvp"));
    EXPECT_FLOAT_EQ(processor.getGain(), 0.9f);
    EXPECT_EQ(presetNames("Saved Presets"), (juce::StringArray { "Take 1", "Take 1.5" }));
    // Two entries and no more, so saving leaves no temporary or backup file behind.
    EXPECT_EQ(root.getChildFile("Saved Presets").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}

TEST_F(PresetManagerTest, SaveRefusesAFolderAndKeepsIt)
{
    auto& presets = createManager();
    // A folder may bear a preset's name; saving there has to fail and not replace it. An empty
    // path is refused as well.
    const auto folder = root.getChildFile("Saved Presets/Folder.cvp");
    ASSERT_TRUE(folder.createDirectory().wasOk());

    EXPECT_FALSE(presets.savePreset(folder));
    EXPECT_FALSE(presets.savePreset(juce::File()));
    EXPECT_TRUE(folder.isDirectory());
}

TEST_F(PresetManagerTest, UserPresetNamesStayInsideTheUserFolder)
{
    auto& presets = createManager();
    const auto userFolder = root.getChildFile("Saved Presets");

    // A null expected name marks a case whose exact result is left open: for the 400-character
    // name only the folder and a successful save are checked. In "../../escape" the slashes become
    // dashes and the leading dots go, which leaves "-..-escape".
    const struct
    {
        juce::String name;
        const char* expected; // empty: refused
    } cases[] = {
        { "Take 1.5", "Take 1.5.cvp" },
        { "Pad/Lead", "Pad-Lead.cvp" },
        { "../../escape", "-..-escape.cvp" },
        { ".hidden", "hidden.cvp" },
        { "Line\nBreak\t", "LineBreak.cvp" },
        { "..", "" },
        { "", "" },
        { "   ", "" },
        { juce::String::repeatedString("x", 400), nullptr },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name.substring(0, 20));
        const auto file = presets.getUserPresetFile(testCase.name);

        // Null has to be ruled out before the first character is looked at.
        if (testCase.expected != nullptr && *testCase.expected == 0)
        {
            EXPECT_EQ(file, juce::File());
            continue;
        }

        EXPECT_EQ(file.getParentDirectory(), userFolder);
        if (testCase.expected != nullptr)
        {
            EXPECT_EQ(file.getFileName(), testCase.expected);
        }
        // Saving for real shows that the file system accepts the resulting name, its length
        // included.
        EXPECT_TRUE(presets.savePreset(file));
    }
}

TEST_F(PresetManagerTest, RestoredStateSelectsThePresetItNamesByName)
{
    writePreset("Keys/Pad.cvp", 0.3f);
    writePreset("Basic/Init.cvp", 0.4f);
    auto& presets = createManager();
    ASSERT_TRUE(load("Basic/Init.cvp"));

    // Names a file that does not exist in Basic; only Keys holds a Pad, so the match has to be
    // made by name.
    juce::ValueTree movedAway(PresetManager::CurrPresetTreeId);
    movedAway.setProperty(PresetManager::CurrPresetFileId, root.getChildFile("Basic/Pad.cvp").getFullPathName(), nullptr);
    movedAway.setProperty(PresetManager::CurrPresetCatId, "Basic", nullptr);
    juce::ValueTree notAPath(PresetManager::CurrPresetTreeId);
    notAPath.setProperty(PresetManager::CurrPresetFileId, "relative/Pad.cvp", nullptr);

    // The order of the cases matters: the second state names no preset, so the one selected by the
    // first case is expected to stay. The relative path in the third clears the selection.
    const struct
    {
        const char* label;
        juce::ValueTree current;
        Preset expected;
    } cases[] = {
        { "a file moved to another folder", movedAway, presets.createPresetFromFile(root.getChildFile("Keys/Pad.cvp")) },
        { "no current preset in the state", {}, presets.createPresetFromFile(root.getChildFile("Keys/Pad.cvp")) },
        { "not a path", notAPath, Preset() },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.label);
        const auto bytes = stateBytes(0.8f, testCase.current);
        // The state goes in through the processor, as from a host, so the manager has to follow
        // without being called directly.
        processor.setStateInformation(bytes.getData(), (int) bytes.getSize());

        EXPECT_EQ(presets.getCurrentPreset(), testCase.expected);
    }
}

TEST_F(PresetManagerTest, RescanDropsVanishedPresetsAndRematchesTheCurrentOne)
{
    writePreset("Basic/Init.cvp", 0.1f);
    // Shares its name with the current preset, so it is the one to fall back on when
    // Basic/Init.cvp vanishes.
    writePreset("Keys/Init.cvp", 0.2f);
    writePreset("Saved Presets/Mine.cvp", 0.3f);
    auto& presets = createManager();
    ASSERT_TRUE(load("Basic/Init.cvp"));

    ASSERT_TRUE(root.getChildFile("Basic/Init.cvp").deleteFile());
    ASSERT_TRUE(root.getChildFile("Saved Presets/Mine.cvp").deleteFile());
    writePreset("Keys/New.cvlp", 0.4f);
    presets.rescanAndUpdate();

    // The update arrives through the message queue, so both its effects are awaited: the list
    // notification and the new current preset.
    ASSERT_TRUE(pumpMessagesUntil([&] { return listener.listChanges > 0 && presets.getCurrentPreset().getPresetCategory() == juce::Identifier("Keys"); }));
    // Basic disappears with its last preset, while the user category stays even when empty.
    EXPECT_EQ(presets.getCategories(), (juce::StringArray { "All", "Space", "Keys", "Saved Presets" }));
    EXPECT_EQ(presetNames("Keys"), (juce::StringArray { "Init", "New" }));
    EXPECT_TRUE(presetNames("Saved Presets").isEmpty());
    EXPECT_EQ(presets.getCurrentPreset(), presets.createPresetFromFile(root.getChildFile("Keys/Init.cvp")));
}

} // namespace
} // namespace Verod::Plugin
