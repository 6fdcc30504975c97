/*
 * Checks that values streamed into an exception join into its message, and that the message
 * survives a throw.
 */
#include "Core/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using Verod::Core::Exception;

TEST(ExceptionTest, AppendsEachValueAsAStreamWritesIt)
{
    EXPECT_EQ((Exception() << "Invalid property value `Root`").getMessage(), "Invalid property value `Root`");
    EXPECT_EQ((Exception() << "File " << std::filesystem::path("/banks/Choir.sbe")).getMessage(),
              "File \"/banks/Choir.sbe\"");
    // A streamed path is quoted and its inner quotes and backslashes are escaped, so a"b\c is
    // written as "a\"b\\c".
    EXPECT_EQ((Exception() << "File " << std::filesystem::path("a\"b\\c")).getMessage(), "File \"a\\\"b\\\\c\"");

    const char* parserText = "bad indentation";
    EXPECT_EQ((Exception() << "Parse error: " << parserText << std::string(" in ") << "metadata").getMessage(),
              "Parse error: bad indentation in metadata");
    EXPECT_EQ(Exception().getMessage(), "");
}

TEST(ExceptionTest, ThrownCopyCarriesTheMessage)
{
    try
    {
        // The result of the stream operator is what gets thrown, so it must still be a type the
        // handler below catches.
        throw Exception() << "Unsupported format " << std::string("v9");
    }
    catch (const Exception& caught)
    {
        EXPECT_EQ(caught.getMessage(), "Unsupported format v9");
        return;
    }
    FAIL() << "nothing was thrown";
}

} // namespace
