/*
 * Restores state blocks of every state version and checks what each is turned into. Versions below
 * 2, including an absent or negative one, have their parameters migrated: oversampling moves one
 * step down and one of two slope children is dropped. Version 2 loads values as written. Versions
 * 3 and up also keep the preset selection. Whatever was read, the written state carries version 3.
 * The helpers build blocks with a chosen version and a fixed selection, and search the written XML
 * for a parameter child.
 */
#include <gtest/gtest.h>
#include "StateBlocks.h"

using namespace StateBlocks;

namespace
{
std::string versionAttribute (const char* version)
{
    // A null version leaves the attribute out, which the cases treat as version 0; the trailing
    // space separates it from the attributes that follow.
    return version == nullptr ? std::string() : "varlo_state_version=\"" + std::string (version) + "\" ";
}

juce::MemoryBlock blockWith (const char* version, const std::string& children)
{
    // Every block claims preset 4 named "Kept?", so a kept selection can be told apart from the
    // cleared default.
    return fromText (document (versionAttribute (version) + "varlo_preset_index=\"4\" varlo_preset_name=\"Kept?\"",
                               children));
}

bool writesChild (VarloAudioProcessor& processor, const std::string& id)
{
    // Matches any element carrying that id attribute anywhere in the written XML.
    return textOf (stateOf (processor)).find ("id=\"" + id + "\"") != std::string::npos;
}
} // namespace

TEST (StateMigration, EachVersionIsBroughtToTheCurrentFormat)
{
    const struct
    {
        const char* version;
        bool migratesParameters;
        bool keepsSelection;
    } cases[] = {
        { nullptr, true, false }, // no version attribute: version 0
        { "0", true, false },
        { "1", true, false },
        { "-1", true, false },
        { "2", false, false },
        { "3", false, true },
        { "4", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version == nullptr ? "absent" : c.version);
        VarloAudioProcessor processor;
        // A selection set beforehand, so a case that does not keep one must clear it to the
        // default rather than leave "before".
        processor.setPresetSelection (8, "before");
        restore (processor, blockWith (c.version, param ("slope", "1") + param ("oversampling", "3")
                                                      + param ("slope", "2") + param ("band1_gain", "2.5")));

        // A stored oversampling 3 becomes 2 when migrated and stays 3 otherwise; band1_gain reads
        // 2.5 in every version.
        EXPECT_FLOAT_EQ (valueOf (processor, "oversampling"), c.migratesParameters ? 2.0f : 3.0f);
        EXPECT_FLOAT_EQ (valueOf (processor, "band1_gain"), 2.5f);
        EXPECT_EQ (processor.getPresetSelection(), c.keepsSelection ? (PresetSelection { 4, "Kept?" }) : PresetSelection {});

        // Only the first "slope" goes, and only when migrating.
        const auto text = textOf (stateOf (processor));
        // Counts occurrences by the length removed: id="slope" is 10 characters, so two
        // occurrences shorten the text by 20 and slopes / 10 gives 2.
        const auto slopes = (int) juce::String (text).length()
                            - (int) juce::String (text).replace ("id=\"slope\"", "").length();
        EXPECT_EQ (slopes / 10, c.migratesParameters ? 1 : 2);
        // Even a block read at version 4 is written back as version 3.
        EXPECT_TRUE (text.find ("varlo_state_version=\"3\"") != std::string::npos);
    }
}

TEST (StateMigration, OldOversamplingValuesMapOntoTheCurrentChoices)
{
    // Rounded half away from zero, limited to 0..6, then one step down.
    const struct
    {
        const char* oldValue;
        int expected;
    } cases[] = {
        { "-1", 0 },
        { "0", 0 },
        { "1", 0 },
        { "2", 1 },
        { "3", 2 },
        { "4", 3 },
        { "5", 4 },
        { "6", 5 },
        { "7", 5 },
        { "2.5", 2 },
        { "4.5", 4 },
        { "1.5", 1 },
        { "0.5", 0 },
        { "-0.5", 0 },
        { "2.49", 1 },
        { "1e300", 5 },
        { "-1e300", 0 },
        { "", 0 },
        { "lots", 0 },
    };

    // For example, "2.5" rounds to 3 and gives 2, while "2.49" rounds to 2 and gives 1. "1e300" is
    // limited to 6 and gives 5. Anything ending at or below 1, including empty or unparsable text,
    // lands on 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.oldValue);
        VarloAudioProcessor processor;
        // Starting from choice 3 shows that an expected 0 was written by the restore.
        setValue (processor, "oversampling", 3);
        // Version 1 sends every case through the migration path.
        restore (processor, blockWith ("1", param ("oversampling", c.oldValue)));
        EXPECT_FLOAT_EQ (valueOf (processor, "oversampling"), (float) c.expected);
    }
}

TEST (StateMigration, OversamplingChildWithoutValueBecomesOff)
{
    VarloAudioProcessor processor;
    setValue (processor, "oversampling", 3);
    // A child with no value attribute, in an unversioned block, lands on choice 0 rather than
    // keeping the earlier 3.
    restore (processor, blockWith (nullptr, "<PARAM id=\"oversampling\"/>"));
    EXPECT_FLOAT_EQ (valueOf (processor, "oversampling"), 0.0f);
}

TEST (StateMigration, OldBlockWithoutTheRetiredParametersStillLoads)
{
    VarloAudioProcessor processor;
    // A version 1 block with neither retired child still loads its other values, and the written
    // state then has no slope child.
    restore (processor, blockWith ("1", param ("band2_q", "2.5")));
    EXPECT_FLOAT_EQ (valueOf (processor, "band2_q"), 2.5f);
    EXPECT_FALSE (writesChild (processor, "slope"));
}

TEST (StateMigration, CurrentVersionSelectionRules)
{
    const struct
    {
        const char* name;
        std::string attributes;
        PresetSelection expected;
    } cases[] = {
        { "index and name", "varlo_preset_index=\"12\" varlo_preset_name=\"Bright Master\"", { 12, "Bright Master" } },
        { "none with a name", "varlo_preset_index=\"-1\" varlo_preset_name=\"Stale\"", {} },
        { "no attributes", "", {} },
        { "name only", "varlo_preset_name=\"Orphan\"", {} },
        { "index only", "varlo_preset_index=\"2\"", { 2, "" } },
        { "escaped name", "varlo_preset_index=\"30\" varlo_preset_name=\"A &amp; B &lt;1&gt;\"", { 30, "A & B <1>" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VarloAudioProcessor processor;
        processor.setPresetSelection (7, "before");
        // The version is fixed at 3, so only the attributes decide. An index of -1, or none at
        // all, clears the selection even with a name. An index alone keeps an empty name, and XML
        // entities in the name are decoded.
        restore (processor, fromText (document ("varlo_state_version=\"3\" " + c.attributes, param ("band1_gain", "1"))));
        EXPECT_EQ (processor.getPresetSelection(), c.expected);
    }
}
