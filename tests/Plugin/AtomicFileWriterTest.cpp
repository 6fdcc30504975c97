/*
 * Checks that a file written through AtomicFileWriter::write either takes on the complete new
 * content or stays as it was, with nothing extra left in its folder. Each test works in a
 * ScratchFolder of its own, passes a target and a callback that fills the stream, then judges the
 * returned bool together with what is on disk. The callback's own bool matters too: false makes
 * the write fail even after bytes went into the stream.
 */
#include "Plugin/AtomicFileWriter.h"
#include "Plugin/PluginStateFixtures.h"

#include <gtest/gtest.h>

namespace Verod::Plugin
{
namespace
{

using Testing::ScratchFolder;

// Lists files and folders directly inside the folder, so a leftover temporary file shows up
// whatever its name. The sort is needed because a directory scan has no fixed order and the tests
// compare whole lists.
juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}

TEST(AtomicFileWriterTest, ReplacesContentAndLeavesNoTemporaryFile)
{
    ScratchFolder scratch;
    const auto target = scratch / "Take.cvp";
    ASSERT_TRUE(target.replaceWithText("old"));

    const bool written = AtomicFileWriter::write(target,
                                                 [&](juce::OutputStream& stream)
                                                 {
                                                     // Mid-write, a scan for the extension still sees only the old file.
                                                     EXPECT_EQ(scratch.folder.findChildFiles(juce::File::findFiles, false, "*.cvp").size(), 1);
                                                     return stream.writeText("new", false, false, nullptr);
                                                 });

    EXPECT_TRUE(written);
    EXPECT_EQ(target.loadFileAsString(), "new");
    EXPECT_EQ(namesIn(scratch.folder), juce::StringArray { "Take.cvp" });
}

TEST(AtomicFileWriterTest, WriterFailingMidwayKeepsThePreviousFile)
{
    ScratchFolder scratch;
    const auto target = scratch / "Take.cvp";
    ASSERT_TRUE(target.replaceWithText("previous content"));

    const bool written = AtomicFileWriter::write(target,
                                                 [](juce::OutputStream& stream)
                                                 {
                                                     stream.writeText("half of the new", false, false, nullptr);
                                                     return false;
                                                 });

    EXPECT_FALSE(written);
    EXPECT_EQ(target.loadFileAsString(), "previous content");
    EXPECT_EQ(namesIn(scratch.folder), juce::StringArray { "Take.cvp" });
}

TEST(AtomicFileWriterTest, RefusesTargetsThatCannotBeFiles)
{
    ScratchFolder scratch;
    const auto folderTarget = scratch / "Folder.cvp";
    ASSERT_TRUE(folderTarget.createDirectory().wasOk());
    // The parent of this path is a regular file, so no folder can be created to hold the target.
    const auto underAFile = scratch / "plain/Take.cvp";
    ASSERT_TRUE((scratch / "plain").replaceWithText("a file, not a folder"));

    for (const auto& target : juce::Array<juce::File> { folderTarget, underAFile })
    {
        SCOPED_TRACE(target.getFullPathName());
        // The callback reports success without writing, so the refusal has to come from write
        // itself.
        EXPECT_FALSE(AtomicFileWriter::write(target, [](juce::OutputStream&) { return true; }));
    }
    EXPECT_TRUE(folderTarget.isDirectory());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(namesIn(scratch.folder), (juce::StringArray { "Folder.cvp", "plain" }));
}

TEST(AtomicFileWriterTest, CreatesMissingFolders)
{
    ScratchFolder scratch;
    const auto target = scratch / "a/b/settings.pref";

    EXPECT_TRUE(AtomicFileWriter::write(target, [](juce::OutputStream& stream) { return stream.writeInt(7); }));
    // writeInt puts out four bytes, so the size shows that the content arrived as well as the
    // folders.
    EXPECT_EQ(target.getSize(), 4);
}

} // namespace
} // namespace Verod::Plugin
