/*
 * Builds raw state blocks for setStateInformation and reads back what getStateInformation writes.
 * The layout is a four-byte magic, a 32-bit length, the XML text and a trailing NUL. document and
 * param compose the XML, fromText wraps it, and restore loads it into a processor. stateOf with
 * textOf recover the written text for searching. valueOf and setValue work in each parameter's
 * real units through its own 0..1 conversion.
 */
#pragma once

#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

// Helpers for building and inspecting state blocks in tests.
namespace StateBlocks
{
inline constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Magic, a length field (the text's size unless given), the text and a NUL.
inline juce::MemoryBlock fromText (const std::string& text, std::optional<juce::uint32> length = {})
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // Passing a length lets a block claim a size other than its text's own; MemoryOutputStream
    // writes the int little-endian.
    out.writeInt ((int) length.value_or ((juce::uint32) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A whole document: declaration, root with the given attributes, children.
inline std::string document (const std::string& rootAttributes, const std::string& children,
                             const std::string& rootTag = "PARAMETERS")
{
    // Empty attributes add no space, so document ("", "") gives the declaration followed by
    // <PARAMETERS></PARAMETERS>.
    return kDeclaration + ("<" + rootTag + (rootAttributes.empty() ? "" : " " + rootAttributes) + ">")
           + children + "</" + rootTag + ">";
}

inline std::string param (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

inline juce::MemoryBlock stateOf (VarloAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline std::string textOf (const juce::MemoryBlock& block)
{
    // A block shorter than the 8-byte header plus the final NUL holds no text, so an empty string
    // comes back.
    if (block.getSize() < 9)
        return {};
    // Skips magic and length and drops the last byte without reading the length field; for
    // example, a 20-byte block yields the 11 bytes at offsets 8 to 18.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

inline void restore (VarloAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

inline float valueOf (VarloAudioProcessor& processor, const char* id)
{
    auto* param = processor.apvts.getParameter (id);
    // An unknown id gives NaN, which fails any EXPECT_FLOAT_EQ rather than matching some default
    // value.
    return param == nullptr ? std::nanf ("") : param->convertFrom0to1 (param->getValue());
}

inline void setValue (VarloAudioProcessor& processor, const char* id, float value)
{
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
    {
        // ADD_FAILURE marks the test failed but lets it run on.
        ADD_FAILURE() << "no parameter " << id;
        return;
    }
    // Takes a value in real units and sends it through the host-notifying path, as a host change
    // would.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace StateBlocks

// Lets gtest print a PresetSelection as {index, "name"} in failure messages instead of as raw
// bytes.
inline void PrintTo (const PresetSelection& selection, std::ostream* os)
{
    *os << "{" << selection.index << ", \"" << selection.name << "\"}";
}
