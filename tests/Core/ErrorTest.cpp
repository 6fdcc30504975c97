/*
 * Checks the error writer, and the checks built on it, by the text they put out. The first group
 * points the shared stream at a string and compares what was captured. The second group runs
 * failing checks as death tests and matches the child process's standard error against a regex.
 * The helpers between them build that regex in layers: escaped text, then a whole line, then a
 * full check message.
 */
#include "Core/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

using Verod::Core::Error;

// Redirects the shared error stream into a string for one test.
class ErrorLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No writer may have moved the shared stream away from standard error.
        ASSERT_EQ(Error::s_output, &std::cerr);
        // The pointer now refers to a fixture member, so TearDown must put standard error back
        // before that member is destroyed.
        Error::s_output = &m_captured;
    }

    void TearDown() override { Error::s_output = &std::cerr; }

    std::ostringstream m_captured;
};

TEST_F(ErrorLineTest, EachWriterEndsExactlyOneLine)
{
    // A writer given no text still ends its line, hence the lone newline that opens the expected
    // text.
    Error();
    Error() << "Failed to load sample bank file " << std::filesystem::path("/banks/a\"b\\c.sbe") << ":" << "bad";
    Error() << "count " << -42 << " of " << std::string("frames");

    EXPECT_EQ(m_captured.str(),
              "\n"
              "Failed to load sample bank file \"/banks/a\\\"b\\\\c.sbe\":bad\n"
              "count -42 of frames\n");
}

TEST_F(ErrorLineTest, TrueChecksEvaluateTheirConditionOnceAndWriteNothing)
{
    int evaluations = 0;
    CORE_ASSERT(++evaluations == 1);
    // Starts with evaluations at 1, so it passes only if the check above ran its condition exactly
    // once.
    CORE_FATAL_CHECK(++evaluations == 2);

    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(m_captured.str(), "");
}

// POSIX extended-regex escaping, so the expected line can hold the source path verbatim.
std::string escapeForRegex(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The whole line, from the start of a line to its newline.
std::string wholeLine(const std::string& text)
{
    return "(^|\n)" + escapeForRegex(text) + "\n";
}

std::string checkLine(const std::string& opening, const std::string& condition, int line)
{
    // __FILE__ expands here, so this helper only fits checks made in this same source file.
    return wholeLine(opening + " `" + condition + "` failed at `" + __FILE__ + "`:" + std::to_string(line));
}

class ErrorDeathTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ErrorDeathTest, FalseAssertionWritesConditionPathAndLineThenEnds)
{
    const double rateMs = 0.0;
    // __LINE__ has to equal the line the check reports, so keep the check and its pattern on one
    // line.
    EXPECT_DEATH(CORE_ASSERT(rateMs > 0.0), checkLine("Assertion", "rateMs > 0.0", __LINE__));
}

TEST_F(ErrorDeathTest, FalseFatalCheckOpensWithFatalError)
{
    const int framesRendered = -1;
    EXPECT_DEATH(CORE_FATAL_CHECK(framesRendered >= 0), checkLine("Fatal error", "framesRendered >= 0", __LINE__));
}

TEST_F(ErrorDeathTest, ConditionWithCommasIsWrittenWhole)
{
    const auto smaller = [](int a, int b) { return a < b; };
    EXPECT_DEATH(CORE_ASSERT(smaller(3, 2)), checkLine("Assertion", "smaller(3, 2)", __LINE__));
}

TEST_F(ErrorDeathTest, FatalWritesItsTextAloneThenEnds)
{
    EXPECT_DEATH(Verod::Core::fatal("Index out of bounds"), wholeLine("Index out of bounds"));
}

} // namespace
