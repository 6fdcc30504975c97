/*
 * Loads YAML text with yaml-cpp, converts it with yaml2json and compares the result with the
 * expected nlohmann::json value. The cases cover how plain text becomes a typed scalar, how maps
 * and sequences carry over, which exceptions bad input raises, and the limits on nesting and alias
 * expansion.
 */
#include "Core/Util/Yaml2Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;
using Verod::Core::Util::yaml2json;

json convert(const std::string& yaml)
{
    return yaml2json(YAML::Load(yaml));
}

// The member "v" of a one-line mapping.
json scalar(const std::string& text)
{
    return convert("v: " + text)["v"];
}

TEST(Yaml2Json, ScalarTypeFollowsFromTheTextAlone)
{
    struct Case
    {
        std::string text;
        json expected;
    };
    // Quotes do not keep a number as text. 010 is read as octal 8, while 08 is no valid octal and
    // comes out as the double 8.0. 2147483648 is one past the largest 32-bit int, so it becomes a
    // double too.
    const std::vector<Case> cases{
        {"42", 42},
        {"-7", -7},
        {"0x1F", 31},
        {"010", 8},
        {"'42'", 42},
        {"\"42\"", 42},
        {"1.5", 1.5},
        {"1e3", 1000.0},
        {"2147483648", 2147483648.0},
        {"08", 8.0},
        {"yes", true},
        {"On", true},
        {"TRUE", true},
        {"off", false},
        {"N", false},
        {"False", false},
        {"tRUE", "tRUE"},
        {"hello", "hello"},
        {"", nullptr},
        {"~", nullptr},
        {"null", nullptr},
    };
    for (const auto& c : cases)
    {
        const auto value = scalar(c.text);
        EXPECT_EQ(value, c.expected) << c.text;
        // nlohmann::json compares numbers by value across types, so 8 == 8.0 holds and only this
        // check tells an integer from a double.
        EXPECT_EQ(value.type(), c.expected.type()) << c.text;
    }

    const auto infinity = scalar(".inf");
    ASSERT_TRUE(infinity.is_number_float());
    EXPECT_TRUE(std::isinf(infinity.get<double>()) && infinity.get<double>() > 0.0);
    EXPECT_TRUE(std::isnan(scalar(".nan").get<double>()));
}

TEST(Yaml2Json, SequencesAndMapsKeepOrderAndUntypedKeys)
{
    EXPECT_EQ(convert("[b, 2, c]"), json::array({"b", 2, "c"}));

    // Keys stay text even where the same word as a value would be typed, and of the two k entries
    // the later one wins.
    const auto object = convert("~: 1\n1: one\ntrue: yes\nk: 1\nk: 2\n");
    EXPECT_EQ(object, (json{{"null", 1}, {"1", "one"}, {"true", true}, {"k", 2}}));

    EXPECT_TRUE(convert("").is_null());
}

TEST(Yaml2Json, RaisesOnlyYamlErrors)
{
    EXPECT_THROW(convert("[a, b]: 1"), YAML::TypedBadConversion<std::string>);
    EXPECT_THROW(convert("{a: 1}: 1"), YAML::TypedBadConversion<std::string>);

    // The node is const so that looking up an absent key yields an invalid node instead of adding
    // to the document.
    const YAML::Node document = YAML::Load("a: 1");
    EXPECT_THROW(yaml2json(document["missing"]), YAML::InvalidNode);
}

TEST(Yaml2Json, RefusesDeepNestingAndRunawayAliases)
{
    const auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + "1" + std::string(static_cast<std::size_t>(depth), ']'); };
    EXPECT_NO_THROW(convert(nested(Verod::Core::Util::k_maxYamlDepth)));
    EXPECT_THROW(convert(nested(Verod::Core::Util::k_maxYamlDepth + 1)), YAML::Exception);

    // Each level repeats the one before ten times: 10^8 values once expanded.
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Level 1 appends a1: &a1 [*a0, *a0, ...], which stands for 100 values in a short line.
    for (int level = 1; level <= 8; ++level)
    {
        const auto previous = std::string("*a").append(std::to_string(level - 1));
        bomb.append("a").append(std::to_string(level)).append(": &a").append(std::to_string(level)).append(" [");
        for (int i = 0; i < 10; ++i)
            bomb.append(previous).append(i < 9 ? ", " : "]\n");
    }
    // The message is checked as well as the type, since a parse error or the depth limit would
    // also raise a YAML::Exception.
    try
    {
        convert(bomb);
        FAIL() << "expanded an alias bomb";
    }
    catch (const YAML::Exception& e)
    {
        EXPECT_NE(std::string(e.what()).find("expands past"), std::string::npos) << e.what();
    }
}
} // namespace
