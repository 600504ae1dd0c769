#pragma once

#include <juce_core/juce_core.h>

// A cheap scan of untrusted JSON text before it reaches juce::JSON::parse,
// which recurses once per nesting level without a limit (a few tens of
// kilobytes of "[" overflow the stack), reads strings in single quotes as
// well as double quotes, and ignores whatever follows the top-level value.
namespace JsonGuard
{
    inline constexpr int kMaxDepth = 64;

    // True when the text is one object or array (leading whitespace allowed),
    // nested at most maxDepth levels, followed by nothing but whitespace.
    // Brackets inside strings of either quote kind are not counted; a
    // backslash in a string escapes the next character, as in the parser.
    bool isSafeToParse (const juce::String& text, int maxDepth = kMaxDepth);

    // isSafeToParse, then juce::JSON::parse; false when either refuses. The
    // parser reads the pair of escapes that juce::JSON::toString writes for a
    // character beyond U+FFFF as two separate surrogates; they are joined back
    // into the one character here, so such text survives a round trip.
    bool parse (const juce::String& text, juce::var& result, int maxDepth = kMaxDepth);
}
