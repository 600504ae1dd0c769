#include "core/PluginState.h"

#include <cmath>
#include <cstring>
#include <string>

namespace PluginState
{
namespace
{
const juce::Identifier kVersionAttribute { "varlo_state_version" };
const juce::Identifier kPresetIndexAttribute { "varlo_preset_index" };
const juce::Identifier kPresetNameAttribute { "varlo_preset_name" };
const juce::Identifier kIdAttribute { "id" };
const juce::Identifier kValueAttribute { "value" };
const juce::Identifier kParamType { "PARAM" };

constexpr juce::uint32 kMagic = 0x21324356; // "VC2!" in little-endian byte order
constexpr int kHeaderSize = 8;

// JUCE's UTF-8 stepping trusts lead bytes and can skip over the
// terminating NUL of a malformed sequence, so the parser would read past
// the text. Only well-formed UTF-8 goes any further.
bool isWellFormedUtf8 (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = (juce::uint8) bytes[i++];
        const int continuations = lead < 0x80                    ? 0
                                  : lead >= 0xc2 && lead <= 0xdf ? 1
                                  : lead >= 0xe0 && lead <= 0xef ? 2
                                  : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                 : -1;
        if (continuations < 0 || bytes.size() - i < (size_t) continuations)
            return false;

        for (int c = 0; c < continuations; ++c)
            if (((juce::uint8) bytes[i++] & 0xc0) != 0x80)
                return false;
    }
    return true;
}

// The text runs from the header for at most `length` bytes, and stops
// early at a NUL. Copied so that decoding can never read past the block;
// empty when it is not UTF-8.
juce::String readText (const char* text, int maxBytes)
{
    const auto* end = static_cast<const char*> (std::memchr (text, 0, (size_t) maxBytes));
    const std::string bytes (text, end != nullptr ? end : text + maxBytes);
    if (! isWellFormedUtf8 (bytes))
        return {};
    return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
}

// JUCE's XML parser expands DOCTYPE entities recursively, so a crafted
// block could exhaust the stack. We never write a DOCTYPE (the writer
// escapes '<' inside values), so any block carrying one is not ours.
bool hasDoctype (const juce::String& text)
{
    return text.containsIgnoreCase ("<!DOCTYPE");
}

// Shapes of markup that JUCE's XML parser cannot be trusted with, found by one
// iterative pass over the text (quoted values, comments and CDATA skipped as
// the parser skips them):
// - nesting deeper than any block of ours: the parser recurses once per level,
//   so a small block of nested tags could overflow a host thread's stack;
// - a processing instruction inside the root: followed by text, it sends the
//   parser into an endless loop (only the prolog may carry one);
// - an element with a huge number of attributes: writing them back grows with
//   the square of their count, so every later save would stall the host;
// - a '<' inside a tag (see below).
// Our blocks nest two deep and carry three attributes on the root.
constexpr int kMaxDepth = 64;
constexpr int kMaxAttributes = 256;

bool hasHazardousMarkup (const juce::String& text)
{
    auto p = text.getCharPointer();
    auto skipPast = [&p] (const char* terminator) {
        const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (terminator);
        return true;
    };
    auto startsWith = [&p] (const char* prefix) {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    };

    bool insideRoot = false;
    int depth = 0;
    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith ("<!--"))
        {
            if (! skipPast ("-->"))
                return true;
        }
        else if (startsWith ("<![CDATA["))
        {
            if (! skipPast ("]]>"))
                return true;
        }
        else if (startsWith ("<?"))
        {
            if (insideRoot || ! skipPast ("?>"))
                return true;
        }
        else if (startsWith ("</") || startsWith ("<!"))
        {
            if (startsWith ("</"))
                --depth;
            if (! skipPast (">"))
                return true;
        }
        else
        {
            // A start tag: count its attributes up to the '>' outside quotes.
            insideRoot = true;
            int attributes = 0;
            juce::juce_wchar quote = 0, previous = 0;
            for (++p;; ++p)
            {
                const auto c = *p;
                // No '<' belongs inside a tag (our writer escapes it in values).
                // One there means a stray quote or a broken tag, after which this
                // scan and the parser would read different markup (an
                // instruction the parser sees hidden from this check).
                if (c == 0 || c == '<')
                    return true;
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                    continue;
                }
                if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '=' && ++attributes > kMaxAttributes)
                    return true;
                else if (c == '>')
                    break;
                previous = c;
            }
            ++p;
            if (previous != '/' && ++depth > kMaxDepth)
                return true;
        }
    }
    return false;
}

// Old versions stored the oversampling choice with an extra leading step;
// values round half away from zero, as they were written.
int migratedOversampling (double oldValue)
{
    if (std::isnan (oldValue))
        return 0;

    // Clamping first keeps lround inside its range; the mapping is unchanged.
    const auto rounded = std::lround (juce::jlimit (-1.0, 7.0, oldValue));
    return (int) std::max (std::min (std::max (rounded, 0L), 6L) - 1L, 0L);
}

void migrateParameters (juce::ValueTree& tree)
{
    // "slope" was replaced by the two filter slopes; no parameter reads it.
    auto slope = tree.getChildWithProperty (kIdAttribute, "slope");
    if (slope.isValid())
        tree.removeChild (slope, nullptr);

    auto oversampling = tree.getChildWithProperty (kIdAttribute, "oversampling");
    if (oversampling.isValid())
    {
        const auto oldValue = (double) oversampling.getProperty (kValueAttribute, 0);
        oversampling.setProperty (kValueAttribute, migratedOversampling (oldValue), nullptr);
    }
}
} // namespace

void write (juce::ValueTree treeCopy, const PresetSelection& selection, juce::MemoryBlock& destination)
{
    treeCopy.setProperty (kVersionAttribute, kCurrentVersion, nullptr);
    treeCopy.setProperty (kPresetIndexAttribute, selection.index, nullptr);
    treeCopy.setProperty (kPresetNameAttribute, selection.name, nullptr);

    if (auto xml = treeCopy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

juce::ValueTree parse (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    if (data == nullptr || sizeInBytes < kHeaderSize + 1)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return {};

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto text = readText (bytes + kHeaderSize, std::min ((int) length, sizeInBytes - kHeaderSize));
    if (text.isEmpty() || hasDoctype (text) || hasHazardousMarkup (text))
        return {};

    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return {};

    // The root is written back with our own attributes added: within the limit still.
    int foreignAttributes = xml->getNumAttributes();
    for (const auto& ours : { kVersionAttribute, kPresetIndexAttribute, kPresetNameAttribute })
        foreignAttributes -= xml->hasAttribute (ours.toString()) ? 1 : 0;
    if (foreignAttributes > kMaxAttributes - 3)
        return {};

    return juce::ValueTree::fromXml (*xml);
}

PresetSelection migrate (juce::ValueTree& tree)
{
    const auto version = (int) tree.getProperty (kVersionAttribute, 0);

    if (version >= kCurrentVersion)
    {
        PresetSelection selection;
        selection.index = (int) tree.getProperty (kPresetIndexAttribute, -1);
        if (selection.index >= 0)
            selection.name = tree.getProperty (kPresetNameAttribute, juce::String()).toString();
        return selection;
    }

    // Version 2 differs only in having no preset selection.
    if (version != 2)
    {
        migrateParameters (tree);
        tree.setProperty (kVersionAttribute, kCurrentVersion, nullptr);
    }

    return {};
}
void keepMissingParameters (juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || tree.getChildWithProperty (kIdAttribute, ranged->getParameterID()).isValid())
            continue;

        juce::ValueTree child (kParamType);
        child.setProperty (kIdAttribute, ranged->getParameterID(), nullptr);
        child.setProperty (kValueAttribute, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
}
} // namespace PluginState
