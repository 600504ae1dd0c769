/*
 * Tests the saved state block. Its layout is a 4-byte magic, a little-endian 32-bit text length,
 * single-line XML text and a closing NUL. The tests check the block's exact bytes, round trips,
 * which foreign content is kept, how restored values are limited, and that every malformed or
 * over-limit block leaves the processor unchanged. The StateBlocks helpers build, save and restore
 * blocks, and the tests compare results byte for byte.
 */
#include <gtest/gtest.h>
#include "StateBlocks.h"

using namespace StateBlocks;

namespace
{
std::vector<juce::String> sortedParameterIds (VarloAudioProcessor& processor)
{
    std::vector<juce::String> ids;
    for (auto* p : processor.getParameters())
        ids.push_back (dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID());
    // Sorts by raw UTF-8 bytes through strcmp rather than by juce::String comparison, to match the
    // byte-wise order the saved children must follow.
    std::sort (ids.begin(), ids.end(), [] (const juce::String& a, const juce::String& b) { return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0; });
    return ids;
}

void changeSomething (VarloAudioProcessor& processor)
{
    setValue (processor, "band1_gain", 3.1f);
    setValue (processor, "band2_freq", 2345.6f);
    setValue (processor, "phase_mode", 2);
    setValue (processor, "ui_size", 0);
    setValue (processor, "band3_on", 0);
    setValue (processor, "agc_trim", -1.27f);
    // Moves several parameters away from their defaults, including a choice and a switch. The name
    // holds an ampersand, quotes and angle brackets so that escaping is exercised.
    processor.setPresetSelection (3, "Warm & \"Airy\" <Vox>");
}
} // namespace

TEST (StateBlock, FreshInstanceWritesTheDocumentedLayout)
{
    VarloAudioProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Nine is the header's 8 bytes plus the NUL, so any larger block has at least one text byte.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    // The length field counts only the text: a 100-byte block would carry 91.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    const std::string head = std::string (kDeclaration)
                             + "<PARAMETERS varlo_state_version=\"3\" varlo_preset_index=\"-1\" varlo_preset_name=\"\">";
    // Checks the prefix through rfind from position 0. A fresh instance writes index -1 and an
    // empty name.
    EXPECT_EQ (text.rfind (head, 0), 0u) << text.substr (0, 200);
    // 13 is the length of "</PARAMETERS>", so the text must end with the root's closing tag.
    EXPECT_EQ (text.substr (text.size() - 13), "</PARAMETERS>");

    // One PARAM per parameter, "id" then "value", in byte-wise ID order.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    const auto expectedIds = sortedParameterIds (processor);
    ASSERT_EQ (xml->getNumChildElements(), 57);
    for (int i = 0; i < 57; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getAttributeValue (0), expectedIds[(size_t) i]);
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"),
                         valueOf (processor, expectedIds[(size_t) i].toRawUTF8()));
    }
}

TEST (StateBlock, ReplacesWhateverTheHostsMemoryBlockHeld)
{
    VarloAudioProcessor processor;
    const auto expected = stateOf (processor);

    // The host's block is three times too large and filled with junk, so the saved state must
    // resize the block and replace its contents, not append to them.
    juce::MemoryBlock hostBlock (expected.getSize() * 3, true);
    hostBlock.fillWith (0x5a);
    processor.getStateInformation (hostBlock);
    EXPECT_EQ (hostBlock, expected);
}

TEST (StateBlock, RoundTripRestoresEverythingAndRewritesIdenticalBytes)
{
    for (bool changed : { false, true })
    {
        SCOPED_TRACE (changed ? "changed instance" : "fresh instance");
        VarloAudioProcessor source;
        if (changed)
            changeSomething (source);
        const auto block = stateOf (source);

        VarloAudioProcessor restored;
        restore (restored, block);

        for (auto* p : source.getParameters())
        {
            const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID();
            // Values are compared exactly, so a restore must bring back the same floats, not
            // merely close ones.
            EXPECT_EQ (valueOf (restored, id.toRawUTF8()), valueOf (source, id.toRawUTF8())) << id;
        }
        EXPECT_EQ (restored.getPresetSelection(), source.getPresetSelection());
        // Re-saving must give the same bytes that were restored, which holds for the fresh case
        // and the changed case alike.
        EXPECT_EQ (stateOf (restored), block);

        // The same block can be handed back any number of times.
        restore (restored, block);
        EXPECT_EQ (stateOf (restored), block);
    }
}

TEST (StateBlock, RestoredBlockKeepsForeignAttributesChildrenAndOrder)
{
    VarloAudioProcessor processor;
    // The root carries a foreign attribute, and its known attributes are in an unusual order. One
    // child names a parameter the processor lacks.
    const auto text = document ("host_note=\"keep me\" varlo_state_version=\"3\" varlo_preset_name=\"A\" varlo_preset_index=\"5\"",
                                param ("output_gain", "1.5") + param ("retired_knob", "0.25") + param ("band1_gain", "-2"));
    restore (processor, fromText (text));

    EXPECT_FLOAT_EQ (valueOf (processor, "output_gain"), 1.5f);
    EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), -2.0f);
    EXPECT_EQ (processor.getPresetSelection(), (PresetSelection { 5, "A" }));

    const auto written = textOf (stateOf (processor));
    // The written text must keep the foreign attribute, the attribute order, the unknown child and
    // the children's order exactly as they were read.
    const std::string head = std::string (kDeclaration)
                             + "<PARAMETERS host_note=\"keep me\" varlo_state_version=\"3\" varlo_preset_name=\"A\" varlo_preset_index=\"5\">"
                             + param ("output_gain", "1.5") + param ("retired_knob", "0.25") + param ("band1_gain", "-2");
    EXPECT_EQ (written.rfind (head, 0), 0u) << written.substr (0, 400);
}

TEST (StateBlock, ParameterMissingFromTheBlockKeepsItsValue)
{
    VarloAudioProcessor processor;
    setValue (processor, "band2_gain", 4.0f);
    // The block mentions only band1_gain, so band2_gain must keep 4 rather than fall back to its
    // default.
    restore (processor, fromText (document ("varlo_state_version=\"3\"", param ("band1_gain", "1"))));

    EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "band2_gain"), 4.0f);

    // ...and still has it after the next save and restore.
    VarloAudioProcessor restored;
    restore (restored, stateOf (processor));
    EXPECT_FLOAT_EQ (valueOf (restored, "band2_gain"), 4.0f);
}

TEST (StateBlock, ParameterChildWithoutValueTakesItsDefault)
{
    VarloAudioProcessor processor;
    setValue (processor, "band2_gain", 4.0f);
    // A child with an id and no value resets the parameter to its default, which this test expects
    // to be 0 for band2_gain.
    restore (processor, fromText (document ("varlo_state_version=\"3\"", "<PARAM id=\"band2_gain\"/>")));
    EXPECT_FLOAT_EQ (valueOf (processor, "band2_gain"), 0.0f);
}

TEST (StateBlock, ValuesAreLimitedToRangeAndSnappedToStep)
{
    VarloAudioProcessor processor;
    restore (processor, fromText (document ("varlo_state_version=\"3\"",
                                            param ("band1_gain", "99") + param ("band2_gain", "3.14")
                                                + param ("oversampling", "17") + param ("band3_gain", "not a number"))));
    // 99 is clamped to 12, the top of the range. 3.14 snaps to 3.1. The choice index 17 is clamped
    // to 5, the last index. Text that is not a number gives 0.
    EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 12.0f);
    EXPECT_NEAR (valueOf (processor, "band2_gain"), 3.1f, 1.0e-5f);
    EXPECT_FLOAT_EQ (valueOf (processor, "oversampling"), 5.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "band3_gain"), 0.0f);
}

TEST (StateBlock, ReadsNamesInUtf8)
{
    VarloAudioProcessor source;
    // The name contains multi-byte UTF-8 sequences, one of them four bytes long, and must come
    // back equal after a round trip.
    source.setPresetSelection (26, juce::String::fromUTF8 ("Bass \xe2\x80\x93 S\xc3\xbc\xc3\x9f \xf0\x9f\x8e\xb8"));
    VarloAudioProcessor restored;
    restore (restored, stateOf (source));
    EXPECT_EQ (restored.getPresetSelection(), source.getPresetSelection());
}

TEST (StateBlock, KeepsForeignChildrenWithinReason)
{
    VarloAudioProcessor processor;
    std::string retired;
    for (int i = 0; i < 300; ++i)
        retired += param ("retired_" + std::to_string (i), "1");
    restore (processor, fromText (document ("varlo_state_version=\"3\"", retired + param ("band1_gain", "5"))));
    EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 5.0f);
}

TEST (StateBlock, LoadsBlocksWithinTheMarkupLimits)
{
    // Many foreign children, nesting up to the limit (a quoted '/' closes nothing),
    // and foreign root attributes up to the limit all load, and save back.
    std::string retired;
    for (int i = 0; i < 3000; ++i)
        retired += param ("retired_" + std::to_string (i), "1");
    std::string attributes = "varlo_state_version=\"3\"";
    // 253 host attributes plus the version attribute make 254 attributes on the root, and each
    // value holds a '>' inside quotes.
    for (int i = 0; i < 253; ++i)
        attributes += " host_" + std::to_string (i) + "=\"x > y\"";
    // The b="/" attribute puts a slash inside quotes, which must not be taken as closing the tag.
    // Counting the root, the <c/> inside 62 <a> levels sits 64 levels deep.
    const auto open = juce::String::repeatedString ("<a b=\"/\">", 62).toStdString();
    const auto close = juce::String::repeatedString ("</a>", 62).toStdString();

    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "3000 foreign children", document ("varlo_state_version=\"3\"", retired + param ("band1_gain", "5")) },
        { "nested 64 deep", document ("varlo_state_version=\"3\"", open + "<c/>" + close + param ("band1_gain", "5")) },
        { "253 foreign root attributes", document (attributes, param ("band1_gain", "5")) },
        { "comment and CDATA holding markup", document ("varlo_state_version=\"3\"", "<!-- <?pi x?> --><a><![CDATA[<?pi <b>]]></a>" + param ("band1_gain", "5")) },
    };
    for (const auto& c : cases)
    {
        VarloAudioProcessor processor;
        restore (processor, fromText (c.text));
        EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 5.0f) << c.name;
        // Each block is saved and restored again, so whatever foreign content was kept must still
        // load.
        VarloAudioProcessor again;
        restore (again, stateOf (processor));
        EXPECT_FLOAT_EQ (valueOf (again, "band1_gain"), 5.0f) << c.name;
    }
}

TEST (StateBlock, AcceptsRootTagInAnyCaseAndLengthsBeyondTheBlock)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "lower-case root", fromText (document ("varlo_state_version=\"3\"", param ("band1_gain", "5"), "parameters")) },
        { "length beyond the data", fromText (document ("varlo_state_version=\"3\"", param ("band1_gain", "5")), 0x7fffffffu) },
    };

    for (const auto& c : cases)
    {
        VarloAudioProcessor processor;
        restore (processor, c.block);
        EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 5.0f) << c.name;
    }
}

TEST (StateBlock, BadBlocksChangeNothing)
{
    // Each case would set band1_gain to 7 and a selection if it were read.
    const auto good = document ("varlo_state_version=\"3\" varlo_preset_index=\"9\" varlo_preset_name=\"Other\"",
                                param ("band1_gain", "7"));
    // Takes the block by value and changes one byte of the copy.
    const auto withByte = [] (juce::MemoryBlock block, size_t offset, char byte) {
        static_cast<char*> (block.getData())[offset] = byte;
        return block;
    };
    // Builds only the 8-byte header, with no text after it.
    const auto header = [] (const char* magic, juce::uint32 length) {
        juce::MemoryBlock block (magic, 4);
        block.append (&length, 4);
        return block;
    };
    const auto doctype = std::string (kDeclaration) + "<!DOCTYPE PARAMETERS [<!ENTITY g \"7\">]>"
                         + "<PARAMETERS varlo_state_version=\"3\" varlo_preset_index=\"9\" varlo_preset_name=\"Other\">"
                         + "<PARAM id=\"band1_gain\" value=\"&g;\"/></PARAMETERS>";
    // The parser skips a comment before the DOCTYPE and then expands its entity.
    const auto doctypeAfterComment = std::string (kDeclaration) + "<!-- saved by a host --><!DOCTYPE PARAMETERS [<!ENTITY g \"7\">]>"
                                     + doctype.substr (doctype.find ("<PARAMETERS"));
    const auto rootOpen = good.substr (0, good.find ("<PARAM "));
    const auto rootAttributes = [] (int count) {
        std::string attributes = "varlo_state_version=\"3\" varlo_preset_index=\"9\" varlo_preset_name=\"Other\"";
        for (int i = 0; i < count; ++i)
            attributes += " a" + std::to_string (i) + "=\"1\"";
        return attributes;
    };
    const auto nested = [&] (int levels) {
        return rootOpen + juce::String::repeatedString ("<a b=\"/\">", levels - 1).toStdString() + param ("band1_gain", "7")
               + juce::String::repeatedString ("</a>", levels - 1).toStdString() + "</PARAMETERS>";
    };
    // Builds a block of exactly 9 bytes whose length field says 1, with the given single text
    // byte.
    const auto nine = [] (juce::uint32 length, char textByte) {
        auto block = fromText ("", length);
        block.setSize (9);
        static_cast<char*> (block.getData())[8] = textByte;
        return block;
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", {} },
        { "header only", header ("VC2!", 10) },
        { "nine bytes, length 1, NUL text", nine (1, 0) },
        { "nine bytes, length 1, text '<'", nine (1, '<') },
        { "wrong magic", withByte (fromText (good), 3, '?') },
        { "zero length", fromText (good, 0u) },
        { "negative length", fromText (good, (juce::uint32) -5) },
        { "smallest negative length", fromText (good, 0x80000000u) },
        { "length cuts the text", fromText (good, 60u) },
        { "early NUL", withByte (fromText (good), 8 + good.find ("value="), '\0') },
        { "block ends mid-text", [&] { auto b = fromText (good, 0x7fffffffu); b.setSize (b.getSize() - 20); return b; }() },
        { "malformed XML", fromText (std::string (kDeclaration) + "<PARAMETERS varlo_state_version=\"3\"><PARAM id=\"band1_gain\" value=\"7\"") },
        { "not XML", fromText ("band1_gain=7") },
        { "wrong root", fromText (document ("varlo_state_version=\"3\" varlo_preset_index=\"9\"", param ("band1_gain", "7"), "PARAMETER")) },
        { "DOCTYPE", fromText (doctype) },
        { "DOCTYPE after a comment", fromText (doctypeAfterComment) },
        { "malformed UTF-8 before the end", fromText (std::string (kDeclaration) + "<PARAMETERS><PARAM id=\"band1_gain\" value=\"7\"/><?" + std::string (40, '\xf9')) },
        { "truncated UTF-8 sequence", fromText (good.substr (0, good.size() - 13) + "\xe2\x82</PARAMETERS>") },
        { "deeply nested tags", fromText (good.substr (0, good.find ("<PARAM ")) + juce::String::repeatedString ("<a>", 100000).toStdString()) },
        { "processing instruction and text inside the root", fromText (rootOpen + param ("band1_gain", "7") + "<?pi x?>text</PARAMETERS>") },
        { "processing instruction inside a child", fromText (rootOpen + "<a><?pi x?>text</a>" + param ("band1_gain", "7") + "</PARAMETERS>") },
        // A stray quote or a broken tag: the instruction would be hidden from the checks.
        { "processing instruction after a stray quote", fromText (rootOpen + "<PARAM id=\"a=\"1\"/><?pi\" value=\"0\"/>" + param ("band1_gain", "7") + "<b/?>t></PARAMETERS>") },
        { "processing instruction inside a broken tag", fromText (rootOpen + param ("band1_gain", "7") + "<PARA!x<?pi v=\"1\"?>text</PARAMETERS>") },
        { "60 000 attributes on the root", fromText (document (rootAttributes (60000), param ("band1_gain", "7"))) },
        { "254 foreign attributes on the root", fromText (document (rootAttributes (254), param ("band1_gain", "7"))) },
        { "257 attributes on a child", fromText (rootOpen + "<PARAM id=\"band1_gain\" value=\"7\"" + [] { std::string a; for (int i = 0; i < 255; ++i) a += " x" + std::to_string (i) + "='1'"; return a; }() + "/></PARAMETERS>") },
        { "nesting one level too deep", fromText (nested (65)) },
    };

    // The good block itself is read, so the refusals below are the checks'.
    {
        VarloAudioProcessor processor;
        // If this read failed, every refusal below would pass for the wrong reason, so it is
        // asserted first.
        restore (processor, fromText (good));
        ASSERT_FLOAT_EQ (valueOf (processor, "band1_gain"), 7.0f);
        ASSERT_EQ (processor.getPresetSelection(), (PresetSelection { 9, "Other" }));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VarloAudioProcessor processor;
        // Each case starts from a changed instance, so a partial read would show up as a moved
        // value or selection.
        changeSomething (processor);
        const auto before = stateOf (processor);
        const auto selectionBefore = processor.getPresetSelection();

        restore (processor, c.block);

        EXPECT_EQ (processor.getPresetSelection(), selectionBefore);
        EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 3.1f);
        // The re-saved text must match the earlier save exactly, so a refused block may not alter
        // parameters, the selection or any kept foreign content.
        EXPECT_EQ (textOf (stateOf (processor)), textOf (before));
    }

    VarloAudioProcessor processor;
    const auto before = stateOf (processor);
    // A null pointer paired with a non-zero size must also change nothing.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor), before);
}
