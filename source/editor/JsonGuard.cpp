/*
 * Checks untrusted JSON text with one forward scan (a single bracketed value, nested no deeper
 * than the limit, nothing after it) before juce::JSON::parse sees it, then rejoins surrogate pairs
 * in the parsed strings.
 */
#include "editor/JsonGuard.h"

namespace JsonGuard
{
bool isSafeToParse (const juce::String& text, int maxDepth)
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    // Only an object or array may start the text, so the scan enters a container before any
    // closing bracket can bring the depth to zero.
    if (*p != '{' && *p != '[')
        return false;

    int depth = 0;
    juce::juce_wchar quote = 0; // the open string's quote character, or 0 outside strings

    for (;;)
    {
        const auto c = p.getAndAdvance();

        if (c == 0)
            return false; // ended inside a string or an open container

        if (quote != 0)
        {
            if (c == '\\')
            {
                // The escaped character is skipped unread, so an escaped quote does not close the
                // string; a trailing backslash ends the text inside it.
                if (p.getAndAdvance() == 0)
                    return false;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == '}' || c == ']')
        {
            // Depth zero closes the top-level value, e.g. "[[1]] x" stops after the second "]" and
            // then fails below on the "x".
            if (--depth == 0)
                break;
        }
    }

    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    return p.isEmpty();
}

namespace
{
    bool isHighSurrogate (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; }
    bool isLowSurrogate (juce::juce_wchar c)  { return c >= 0xdc00 && c <= 0xdfff; }

    juce::String joinSurrogatePairs (const juce::String& s)
    {
        bool any = false;

        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
            any = any || isHighSurrogate (*p);

        if (! any)
            return s;

        juce::String joined;

        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();

            // A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; an unpaired one is copied unchanged.
            if (isHighSurrogate (c) && isLowSurrogate (*p))
                c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);

            joined += c;
        }

        return joined;
    }

    void joinSurrogatesThroughout (juce::var& value)
    {
        if (value.isString())
        {
            value = joinSurrogatePairs (value.toString());
        }
        else if (auto* array = value.getArray())
        {
            for (auto& element : *array)
                joinSurrogatesThroughout (element);
        }
        else if (auto* object = value.getDynamicObject())
        {
            // Property names are identifiers: they keep their spelling.
            auto& properties = object->getProperties();

            for (int i = 0; i < properties.size(); ++i)
                if (auto* property = properties.getVarPointerAt (i))
                    joinSurrogatesThroughout (*property);
        }
    }
}

bool parse (const juce::String& text, juce::var& result, int maxDepth)
{
    if (! isSafeToParse (text, maxDepth))
        return false;

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return false;

    // result is assigned only here, so it stays untouched when either check fails.
    joinSurrogatesThroughout (parsed);
    result = std::move (parsed);
    return true;
}
}
