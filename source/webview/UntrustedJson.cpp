#include "webview/UntrustedJson.h"

namespace VarloWeb::UntrustedJson
{

bool isSafeToParse (const juce::String& text, const Limits& limits)
{
    if (limits.maxBytes != noByteLimit && text.getNumBytesAsUTF8() > limits.maxBytes)
        return false;

    // Walks the text as the parser will read it, without recursing.
    int depth = 0;
    juce::juce_wchar quote = 0; // the open string's quote character, or 0 outside strings
    bool escaped = false, started = false, ended = false;

    for (auto c : text)
    {
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
            {
                quote = 0;
                ended = (depth == 0);
            }
            continue;
        }

        if (juce::CharacterFunctions::isWhitespace (c))
        {
            ended = ended || (depth == 0 && started);
            continue;
        }

        if (depth == 0)
        {
            if (ended || c == ',' || c == ']' || c == '}')
                return false;

            if (! started && limits.topLevel == TopLevel::objectOrArray && c != '{' && c != '[')
                return false;

            started = true;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limits.maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            if (--depth == 0)
                ended = true;
        }
    }

    return started && quote == 0 && depth == 0;
}

namespace
{
bool isHighSurrogate (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; }
bool isLowSurrogate (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; }

juce::String joinSurrogatePairs (const juce::String& s)
{
    bool any = false;

    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        any = any || isHighSurrogate (*p);

    if (! any)
        return s;

    // Written to a stream: appending to a juce::String one character at a
    // time walks and copies the whole string each time.
    juce::MemoryOutputStream joined (s.getNumBytesAsUTF8());

    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (isHighSurrogate (c) && isLowSurrogate (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);

        joined.appendUTF8Char (c);
    }

    return joined.toUTF8();
}

// Recurses no deeper than the nesting the scan allowed.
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
} // namespace

bool parse (const juce::String& text, juce::var& result, const Limits& limits)
{
    if (! isSafeToParse (text, limits))
        return false;

    // JSON::parse takes only an object or array at the top, so the value travels wrapped in one.
    juce::var wrapped;

    if (juce::JSON::parse ("[" + text + "]", wrapped).failed() || wrapped.size() != 1)
        return false;

    auto parsed = wrapped[0];
    joinSurrogatesThroughout (parsed);
    result = std::move (parsed);
    return true;
}

} // namespace VarloWeb::UntrustedJson
