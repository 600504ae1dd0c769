/*
 * Tests UntrustedJson as a gate in front of JUCE's JSON parser, through its two entry points.
 * isSafeToParse judges text against a Limits value of top-level kind, nesting depth and UTF-8 byte
 * size, and parse applies those limits before filling a juce::var. Table-driven cases pair input
 * text with the expected verdict and, where one is given, with the value re-serialised by
 * juce::JSON::toString. The inputs cover brackets hidden inside either quote kind, escaped quotes,
 * trailing content, byte counts and surrogate pairs that must come back joined.
 */
#include "webview/UntrustedJson.h"

#include <gtest/gtest.h>

using namespace VarloWeb;

namespace
{
// Lets the tables build deep bracket runs, e.g. repeated ("[", 65) for one level past the 64 that
// the default limits accept.
juce::String repeated (const char* piece, int count)
{
    return juce::String::repeatedString (piece, count);
}

// Gives only the top-level kind, so depth and size keep their defaults; the tables show that
// default depth accepting 64 levels and rejecting 65.
const UntrustedJson::Limits containers { UntrustedJson::TopLevel::objectOrArray };

// Field order in the braces is kind, depth, then byte size, as the Limits built in the size test
// shows.
UntrustedJson::Limits containersNestedAtMost (int maxDepth)
{
    return { UntrustedJson::TopLevel::objectOrArray, maxDepth };
}
} // namespace

// Calling parse with no Limits accepts any single JSON value, bare numbers, strings and null
// included.
TEST (UntrustedJson, AnyValueIsParsedWithinLimits)
{
    struct Case
    {
        juce::String text;
        bool ok;
        juce::String value;
    };
    // An empty expected value checks the verdict alone; "1, 2" and "1 2" fail because exactly one
    // value may appear, and single-quoted input comes back with double quotes.
    const std::vector<Case> cases {
        { "42", true, "42" },
        { "\"a]}[{\\\"\"", true, "\"a]}[{\\\"\"" },
        { "null", true, "null" },
        { repeated ("[", 64) + repeated ("]", 64), true, "" },
        { repeated ("[", 65) + repeated ("]", 65), false, "" },
        { "\"" + repeated ("[", 100) + "\"", true, "" }, // brackets in text do not nest
        { "1, 2", false, "" },
        { "", false, "" },
        { " [1] ", true, "[1]" },
        { "'single ]}[{ \\' quoted'", true, "\"single ]}[{ ' quoted\"" },
        { "['" + repeated ("[", 100) + "']", true, "" }, // nor in single-quoted text
        { "['\"'," + repeated ("[", 65), false, "" },
        { "[1] x", false, "" },
        { "[1]]", false, "" },
        { "]", false, "" },
        { "1 2", false, "" },
        { "\"a\" \"b\"", false, "" },
        { "{} {}", false, "" },
        { "[1", false, "" },
    };

    for (auto& c : cases)
    {
        juce::var result;
        EXPECT_EQ (UntrustedJson::parse (c.text, result), c.ok) << c.text.substring (0, 40);
        if (c.ok && c.value.isNotEmpty())
        {
            // Passing true asks for compact one-line output, so " [1] " must come back as "[1]".
            EXPECT_EQ (juce::JSON::toString (result, true), c.value);
        }
    }
}

// With containers, isSafeToParse requires a single object or array with nothing but whitespace
// after it.
TEST (UntrustedJson, ObjectOrArrayIsOneContainerWithinTheDepthLimit)
{
    struct Row
    {
        juce::String text;
        bool safe;
    };

    // The 50000- and 100000-bracket rows check that unbalanced runs far past the limit are refused
    // rather than handed to the parser.
    const Row rows[] = {
        { "{}", true },
        { "  [1, 2, {\"a\": [3]}]\r\n ", true },
        { repeated ("[", 64) + repeated ("]", 64), true },
        { repeated ("[", 65) + repeated ("]", 65), false },
        { repeated ("[", 50000), false },
        // Brackets inside strings of either quote kind are not nesting.
        { "{\"a\": \"" + repeated ("[", 500) + "\"}", true },
        { "{\"a\": '" + repeated ("{", 500) + "'}", true },
        // A double quote inside single quotes does not open a string: the
        // brackets after it are counted (the parser would recurse into them).
        { "{\"a\": '\"', \"b\": " + repeated ("[", 500) + repeated ("]", 500) + "}", false },
        { "{\"a\": \"'\", \"b\": " + repeated ("[", 500) + repeated ("]", 500) + "}", false },
        // Escaped quotes stay inside their string.
        { "{\"a\": \"\\\"" + repeated ("[", 100) + "\"}", true },
        { "{\"a\": '\\'" + repeated ("[", 100) + "'}", true },
        { "['\\\\', " + repeated ("[", 65) + repeated ("]", 65) + "]", false },
        // Exactly one value: nothing may follow it but whitespace.
        { "{} ", true },
        { "{} x", false },
        { "{}{}", false },
        { "[] " + repeated ("[", 100000), false },
        { "{\"a\": 1}}", false },
        // Not a container, or not closed.
        { "", false },
        { "   ", false },
        { "42", false },
        { "\"text\"", false },
        { "x{}", false },
        { "{", false },
        { "{\"a\": \"open", false },
        { "['open", false },
        { "[\"\\", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text.substring (0, 80).toStdString());
        EXPECT_EQ (UntrustedJson::isSafeToParse (row.text, containers), row.safe);
    }
}

TEST (UntrustedJson, HonoursTheGivenDepth)
{
    // "[[[]]]" nests three levels, so it passes at depth 3 and fails at 2, while "[[], [], []]"
    // reaches only two levels however many siblings it holds.
    EXPECT_TRUE (UntrustedJson::isSafeToParse ("[[[]]]", containersNestedAtMost (3)));
    EXPECT_FALSE (UntrustedJson::isSafeToParse ("[[[]]]", containersNestedAtMost (2)));
    EXPECT_TRUE (UntrustedJson::isSafeToParse ("[[], [], []]", containersNestedAtMost (2)));
}

// The size limit counts bytes: "[12]" is 4 bytes and passes a 4-byte limit, while "[123]" is 5 and
// fails.
TEST (UntrustedJson, HonoursTheGivenSizeInUtf8Bytes)
{
    const auto withinBytes = [] (std::size_t maxBytes) {
        return UntrustedJson::Limits { UntrustedJson::TopLevel::anyValue, UntrustedJson::defaultMaxDepth, maxBytes };
    };

    juce::var result;
    EXPECT_TRUE (UntrustedJson::parse ("[12]", result, withinBytes (4)));
    EXPECT_FALSE (UntrustedJson::parse ("[123]", result, withinBytes (4)));

    // "é" is two bytes in UTF-8, though one character.
    const auto accented = juce::String::fromUTF8 ("\"\xc3\xa9\"");
    // The quoted é is 1 + 2 + 1 = 4 bytes though only 3 characters, so a limit of 3 fails and 4
    // passes.
    EXPECT_FALSE (UntrustedJson::parse (accented, result, withinBytes (3)));
    ASSERT_TRUE (UntrustedJson::parse (accented, result, withinBytes (4)));
    EXPECT_EQ (result.toString(), juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST (UntrustedJson, ParseGivesTheParsersValueOrNothing)
{
    // Starting from a marker value shows that each rejected input, whether refused up front or
    // failed by the parser, leaves result unchanged.
    juce::var result ("untouched");
    EXPECT_FALSE (UntrustedJson::parse (repeated ("[", 50000), result, containers));
    EXPECT_FALSE (UntrustedJson::parse ("{\"a\": 1} trailing", result, containers));
    EXPECT_FALSE (UntrustedJson::parse ("{\"a\": }", result, containers));
    EXPECT_FALSE (UntrustedJson::parse ("42", result, containers));
    EXPECT_EQ (result.toString(), "untouched");

    ASSERT_TRUE (UntrustedJson::parse ("{\"a\": [1, 'two']}", result, containers));
    EXPECT_EQ (static_cast<int> (result["a"][0]), 1);
    EXPECT_EQ (result["a"][1].toString(), "two");
}

TEST (UntrustedJson, CharactersBeyondTheBasicPlaneSurviveARoundTrip)
{
    const auto text = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8 Lead \xc3\xa9 \xf0\x9d\x84\x9e");
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", text);
    object->setProperty ("list", juce::Array<juce::var> { text });
    const auto json = juce::JSON::toString (juce::var (object));
    // Checks that the serialiser wrote the four-byte character as an escaped surrogate pair, so
    // the parse below really has a pair to join.
    ASSERT_TRUE (json.contains ("\\ud83c\\udfb8")) << json;

    juce::var parsed;
    ASSERT_TRUE (UntrustedJson::parse (json, parsed, containers));
    EXPECT_EQ (parsed["name"].toString(), text);
    EXPECT_EQ (parsed["list"][0].toString(), text);
    // 1 + 6 (" Lead ") + 1 (é) + 1 (space) + 1 = 10, which holds only if each pair became one
    // character.
    EXPECT_EQ (parsed["name"].toString().length(), 10);

    // A lone value is joined too, as a page's escaped pair must be.
    ASSERT_TRUE (UntrustedJson::parse ("\"\\ud83c\\udfb8\"", parsed));
    EXPECT_EQ (parsed.toString(), juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8"));

    // A lone surrogate escape stays as the parser reads it.
    ASSERT_TRUE (UntrustedJson::parse ("[\"a\\ud83cb\"]", parsed, containers));
    // "a", the lone surrogate and "b" make 3 characters: the unpaired escape is kept as one.
    EXPECT_EQ (parsed[0].toString().length(), 3);
}

TEST (UntrustedJson, ALongStringWithCharactersBeyondTheBasicPlaneIsJoinedWhole)
{
    // As long as a page message may be, pairs at both ends and in the middle.
    const auto guitar = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8");
    // Two 300000-character fillers place a pair in the middle of a long input as well as at both
    // ends.
    const auto filler = repeated ("x", 300000);
    const auto expected = guitar + filler + guitar + filler + guitar;
    const auto json = juce::JSON::toString (juce::var (juce::Array<juce::var> { expected }));
    ASSERT_TRUE (json.contains ("\\ud83c\\udfb8")) << json.substring (0, 40);

    juce::var parsed;
    ASSERT_TRUE (UntrustedJson::parse (json, parsed, containers));
    EXPECT_EQ (parsed[0].toString().length(), expected.length());
    // Comparing with == inside EXPECT_TRUE means a failure reports false rather than printing two
    // 600000-character strings.
    EXPECT_TRUE (parsed[0].toString() == expected);
}
