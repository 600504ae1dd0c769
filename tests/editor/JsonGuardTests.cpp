/*
 * Tests JsonGuard. isSafeToParse accepts exactly one object or array, with only whitespace around
 * it, whose bracket nesting outside strings of either quote kind stays within a limit; with the
 * default limit the rows show 64 levels passing and 65 failing. parse hands back the parser's
 * value only when the text passes the guard and parses, and leaves the result alone otherwise.
 */
#include <gtest/gtest.h>

#include "editor/JsonGuard.h"

namespace
{
// Builds the long bracket runs in the rows: for example, repeated ("[", 3) gives "[[[".
juce::String repeated (const char* piece, int count)
{
    return juce::String::repeatedString (piece, count);
}
}

TEST (JsonGuard, AcceptsOneContainerWithinTheDepthLimit)
{
    struct Row
    {
        juce::String text;
        bool safe;
    };

    // Each row pairs a text with its expected verdict; some, such as 50000 unclosed brackets, are
    // deep enough that only the guard's answer is checked.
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
        // Only the first 80 characters go into the trace, because some rows are tens of thousands
        // of characters long.
        SCOPED_TRACE (row.text.substring (0, 80).toStdString());
        EXPECT_EQ (JsonGuard::isSafeToParse (row.text), row.safe);
    }
}

TEST (JsonGuard, HonoursTheGivenLimit)
{
    // Depth counts nesting levels, not bracket pairs: "[[[]]]" is three deep, so it fails with
    // limit 2, while three empty arrays inside one array are only two deep.
    EXPECT_TRUE (JsonGuard::isSafeToParse ("[[[]]]", 3));
    EXPECT_FALSE (JsonGuard::isSafeToParse ("[[[]]]", 2));
    EXPECT_TRUE (JsonGuard::isSafeToParse ("[[], [], []]", 2));
}

TEST (JsonGuard, ParseGivesTheParsersValueOrNothing)
{
    // A sentinel value, so the checks below can show that each failed parse leaves the result
    // untouched.
    juce::var result ("untouched");
    // Three ways to fail: too deep for the guard, trailing text after the value, and a value the
    // parser itself rejects.
    EXPECT_FALSE (JsonGuard::parse (repeated ("[", 50000), result));
    EXPECT_FALSE (JsonGuard::parse ("{\"a\": 1} trailing", result));
    EXPECT_FALSE (JsonGuard::parse ("{\"a\": }", result));
    EXPECT_EQ (result.toString(), "untouched");

    ASSERT_TRUE (JsonGuard::parse ("{\"a\": [1, 'two']}", result));
    EXPECT_EQ (static_cast<int> (result["a"][0]), 1);
    EXPECT_EQ (result["a"][1].toString(), "two");
}

TEST (JsonGuard, CharactersBeyondTheBasicPlaneSurviveARoundTrip)
{
    const auto text = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8 Lead \xc3\xa9 \xf0\x9d\x84\x9e");
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", text);
    object->setProperty ("list", juce::Array<juce::var> { text });
    const auto json = juce::JSON::toString (juce::var (object));
    // juce::JSON writes characters beyond the basic plane as UTF-16 surrogate pair escapes, so the
    // parse below must join each pair back into one character.
    ASSERT_TRUE (json.contains ("\\ud83c\\udfb8")) << json;

    juce::var parsed;
    ASSERT_TRUE (JsonGuard::parse (json, parsed));
    EXPECT_EQ (parsed["name"].toString(), text);
    EXPECT_EQ (parsed["list"][0].toString(), text);
    // 10 code points: two four-byte characters, the two-byte one, four letters and three spaces,
    // each counting once, so no surrogate halves are left after parsing.
    EXPECT_EQ (parsed["name"].toString().length(), 10);

    // A lone surrogate escape stays as the parser reads it.
    ASSERT_TRUE (JsonGuard::parse ("[\"a\\ud83cb\"]", parsed));
    // "a", the unpaired escape read as one character, and "b" give a length of 3.
    EXPECT_EQ (parsed[0].toString().length(), 3);
}
