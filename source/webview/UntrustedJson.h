#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

// The one way into juce::JSON::parse for text from outside (page messages,
// script results, preset files). That parser recurses once per nesting level
// without a limit (a few tens of kilobytes of "[" overflow the stack), reads
// strings in single quotes as well as double quotes, and ignores whatever
// follows the top-level value; a cheap scan in front of it refuses all that.
namespace VarloWeb::UntrustedJson
{
/** What the text may hold at its top level. */
enum class TopLevel
{
    anyValue, // a number, string, literal, object or array
    objectOrArray
};

inline constexpr int defaultMaxDepth = 64;
inline constexpr std::size_t noByteLimit = std::numeric_limits<std::size_t>::max();

/** What one caller accepts; the defaults suit small documents of any kind. */
struct Limits
{
    TopLevel topLevel = TopLevel::anyValue;
    int maxDepth = defaultMaxDepth; // nesting of objects and arrays
    std::size_t maxBytes = noByteLimit; // the text's length in UTF-8
};

/** True when the text is one value of the allowed kind (whitespace around it
    allowed), nested at most maxDepth levels, at most maxBytes long, followed
    by nothing else. Brackets inside strings of either quote kind are not
    counted; a backslash in a string escapes the next character, as in the
    parser. Says nothing about the value's syntax: the parser checks that. */
bool isSafeToParse (const juce::String& text, const Limits& limits = {});

/** isSafeToParse, then juce::JSON::parse; false when either refuses, and then
    `result` is left as it was. The parser reads the pair of escapes that
    juce::JSON::toString (and any other writer) uses for a character beyond
    U+FFFF as two separate surrogates; they are joined back into the one
    character here, so such text survives a round trip. */
bool parse (const juce::String& text, juce::var& result, const Limits& limits = {});
} // namespace VarloWeb::UntrustedJson
