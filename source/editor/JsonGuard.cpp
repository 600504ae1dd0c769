#include "editor/JsonGuard.h"

namespace JsonGuard
{
bool isSafeToParse (const juce::String& text, int maxDepth)
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && p.isWhitespace())
        ++p;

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
            if (--depth == 0)
                break;
        }
    }

    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    return p.isEmpty();
}

bool parse (const juce::String& text, juce::var& result, int maxDepth)
{
    if (! isSafeToParse (text, maxDepth))
        return false;

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return false;

    result = std::move (parsed);
    return true;
}
}
