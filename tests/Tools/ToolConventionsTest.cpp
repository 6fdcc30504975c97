// Runs every command-line tool the build makes as a terminal user would: --help and --version
// answer on standard output with exit 0; an unknown option, an option without its value, a
// missing or an extra argument is one line on standard error naming it, with exit 2; and none of
// these leaves a file behind (an option is never taken for a file name).

#include "ToolPaths.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Outcome
{
    int exitCode;
    std::string out;
    std::string err;
};

struct OptionDefault
{
    const char* option; // with its value's name, as --help shows it
    const char* shownDefault;
};

struct ToolCase
{
    const char* name;
    std::vector<OptionDefault> options;
    const char* firstMissing;   // what a call with no arguments lacks
    const char* completeCall;   // enough for the tool to go on, for adding a valueless option to
    const char* valuedOption;   // an option that takes a value, or nullptr
};

const std::vector<ToolCase>& toolCases()
{
    static const std::vector<ToolCase> cases {
        {"verod-stretch",
         {{"--stretch S", "1"}, {"--semitones P", "0"}, {"--formant F", "1"}, {"--engine-version V", "0"}},
         "IN.wav", "in.wav out.wav", "--semitones"},
        {"verod-render",
         {{"--midi IN.mid", nullptr}, {"--out OUT.wav", nullptr}, {"--bank FILE.sbe", "the data folder's bank"},
          {"--key ROOT:SCALE", "C:major"}, {"--bpm BPM", "120"}, {"--rate HZ", "48000"},
          {"--block FRAMES", "512"}, {"--preset FILE", "none"}, {"--data-dir DIR", "a fresh temporary folder"}},
         "--midi", "--midi in.mid --out out.wav", "--bpm"},
        {"make-demo-bank", {}, "OUT.sbe", "out.sbe", nullptr},
        {"make-factory-presets", {}, "OUT_DIR", "presets", nullptr},
        {"make-speaker-irs", {}, "OUT_DIR", "irs", nullptr},
        {"make-ui-assets", {}, "CATALOGUE", "catalogue.txt images", nullptr},
    };
    return cases;
}

std::string slurp(const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString().toStdString() : std::string();
}

bool isOneLine(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

class ToolConventions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_work = juce::File::createTempFile("verod-tool-conventions");
        m_streams = juce::File::createTempFile("verod-tool-streams");
        ASSERT_TRUE(m_work.createDirectory());
        ASSERT_TRUE(m_streams.createDirectory());
    }
    void TearDown() override
    {
        m_work.deleteRecursively();
        m_streams.deleteRecursively();
    }

    // Runs the tool in an empty working folder of its own.
    Outcome run(const ToolPath& tool, const std::string& arguments) const
    {
        const auto out = m_streams.getChildFile("stdout.txt");
        const auto err = m_streams.getChildFile("stderr.txt");
        std::ostringstream command;
        command << "cd \"" << m_work.getFullPathName() << "\" && HOME=\"" << m_work.getFullPathName() << "\" \""
                << tool.path << "\" " << arguments << " >\"" << out.getFullPathName() << "\" 2>\""
                << err.getFullPathName() << '"';
        const int status = std::system(command.str().c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    // Files the tool left in its working folder, by name.
    std::string leftBehind() const
    {
        std::string names;
        for (const auto& entry : juce::RangedDirectoryIterator(m_work, false, "*", juce::File::findFilesAndDirectories
                                                                                         | juce::File::ignoreHiddenFiles))
            names += " \"" + entry.getFile().getFileName().toStdString() + "\"";
        return names;
    }

    juce::File m_work;
    juce::File m_streams;
};

const ToolCase* caseFor(const char* name)
{
    for (const ToolCase& c : toolCases())
        if (std::string(c.name) == name)
            return &c;
    return nullptr;
}

TEST_F(ToolConventions, HelpAndVersionAnswerOnStandardOutput)
{
    for (const ToolPath& tool : k_toolPaths)
    {
        SCOPED_TRACE(tool.name);
        const ToolCase* expected = caseFor(tool.name);
        ASSERT_NE(expected, nullptr) << "a tool with no case in the table";

        const Outcome help = run(tool, "--help");
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << help.out;
        for (const char* always : {"--help", "--version"})
            EXPECT_NE(help.out.find(always), std::string::npos) << always;
        // Each option on a line of its own with its default, or marked as required.
        for (const OptionDefault& option : expected->options)
        {
            const auto at = help.out.find(std::string("  ") + option.option);
            ASSERT_NE(at, std::string::npos) << option.option << " in\n" << help.out;
            const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
            const std::string tail = option.shownDefault != nullptr ? std::string("(default: ") + option.shownDefault + ")"
                                                                    : std::string("(required)");
            EXPECT_NE(line.find(tail), std::string::npos) << line;
        }

        const Outcome version = run(tool, "--version");
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.err, "");
        EXPECT_EQ(version.out, std::string(tool.name) + " " + k_projectVersion + "\n");
        // Also where a file name is expected: neither is taken for one.
        const Outcome late = run(tool, std::string(expected->completeCall) + " --help");
        EXPECT_EQ(late.exitCode, 0);
        EXPECT_EQ(late.out, help.out);
        EXPECT_EQ(leftBehind(), "");
    }
}

TEST_F(ToolConventions, UsageErrorsAreOneNamingLineAndExitTwo)
{
    for (const ToolPath& tool : k_toolPaths)
    {
        const ToolCase* expected = caseFor(tool.name);
        ASSERT_NE(expected, nullptr) << tool.name;
        struct Call
        {
            std::string arguments;
            std::string named;
        };
        std::vector<Call> calls {
            {"--no-such-option", "--no-such-option"},
            {std::string(expected->completeCall) + " --no-such-option", "--no-such-option"},
            {"-x", "-x"},
            {"", expected->firstMissing},
            {"first second third", "\""},
        };
        if (expected->valuedOption != nullptr)
        {
            const std::string option = expected->valuedOption;
            calls.push_back({std::string(expected->completeCall) + " " + option, option});
            // The next word is another option, not this one's value.
            calls.push_back({option + " --version", option});
        }
        for (const Call& call : calls)
        {
            SCOPED_TRACE(std::string(tool.name) + " " + call.arguments);
            const Outcome outcome = run(tool, call.arguments);
            EXPECT_EQ(outcome.exitCode, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(isOneLine(outcome.err)) << outcome.err;
            EXPECT_EQ(outcome.err.rfind(std::string(tool.name) + ": ", 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(call.named), std::string::npos) << outcome.err;
            EXPECT_EQ(leftBehind(), "");
        }
    }
}
} // namespace
