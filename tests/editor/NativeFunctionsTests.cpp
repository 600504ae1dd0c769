/*
 * Tests the six native functions that NativeFunctions::withNativeFunctions registers for the web
 * page. Each one is found by name and called with a completion that counts its calls, so every
 * check sees both the answer and that exactly one answer came. The fixture wires in a real
 * processor, a fake launcher that records each URL and answers launcherStarts, and a preset folder
 * under a temporary file's path. The tests cover link filtering before launch, how loosely typed
 * selection arguments become an index, the selection surviving a state round trip, and the
 * argument checks of the preset functions.
 */
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "editor/NativeFunctions.h"

#include <limits>

namespace
{
using Args = juce::Array<juce::var>;

// completions counts callbacks, so a function that answers twice or never shows up in callOnce's
// check.
struct Answer
{
    juce::var value;
    int completions = 0;
};

// Calls one registered function with a completion that counts its calls.
Answer call (const VarloWeb::BrowserOptions& options, const char* name, const Args& args = {})
{
    Answer answer;

    // Every entry with a matching name is called; an unregistered name leaves completions at 0.
    for (const auto& [id, fn] : options.getNativeFunctions())
        if (id.toString() == name)
            fn (args, [&answer] (juce::var v) { answer.value = std::move (v); ++answer.completions; });

    return answer;
}

struct NativeFunctionsTest : ::testing::Test
{
    // Only its path is used, as the parent of the preset folder; the Presets child appears only
    // after a successful save.
    juce::TemporaryFile tempFolder;
    // Declared before options, whose initializer uses it, so it is constructed first in member
    // order.
    VarloAudioProcessor processor;
    juce::StringArray launched;
    // Set to false to make the fake launcher report that nothing started, while it still records
    // the URL.
    bool launcherStarts = true;

    VarloWeb::BrowserOptions options = NativeFunctions::withNativeFunctions (
        {}, processor,
        { [this] (const juce::String& url) { launched.add (url); return launcherStarts; },
          tempFolder.getFile().getChildFile ("Presets") });

    // Fails the test when a function answers other than exactly once, and still returns the answer
    // for further checks.
    Answer callOnce (const char* name, const Args& args = {})
    {
        auto answer = call (options, name, args);
        EXPECT_EQ (answer.completions, 1) << name;
        return answer;
    }
};
} // namespace

TEST_F (NativeFunctionsTest, RegistersTheSixFunctionsInOrder)
{
    juce::StringArray names;

    for (const auto& entry : options.getNativeFunctions())
        names.add (entry.first.toString());

    // The names and their order as getNativeFunctions lists them.
    EXPECT_EQ (names.joinIntoString (" "), "openExternalLink listUserPresets getPresetSelection "
                                           "setPresetSelection saveUserPreset deleteUserPreset");
}

TEST_F (NativeFunctionsTest, OpenExternalLinkHandsOnlyAllowedLinksToTheLauncher)
{
    struct Row
    {
        Args args;
        bool opened;
    };

    // Missing, empty or non-string first arguments are refused, as are links outside the allow
    // list; arguments after a valid link are ignored.
    const Row rows[] = {
        { {}, false },
        { { "" }, false },
        { { 42 }, false },
        { { juce::var() }, false },
        { { "https://dorvane.com/" }, true },
        { { "https://dorvane.com:443/varlo", "ignored", 3 }, true },
        { { "https://open.spotify.com/artist/dorvane" }, true },
        { { "http://dorvane.com/" }, false },
        { { "https://spotify.com/" }, false },
        { { "https://dorvane.com:x@evil.example/" }, false },
        { { "https://evil.example\\.dorvane.com/" }, false },
        { { "https://dorvane.com/$(touch x)" }, false },
        { { "https://dorvane.com/`id`" }, false },
        { { "https://dorvane.com/'\"" }, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.args.isEmpty() ? "(no argument)" : row.args[0].toString().toStdString());
        // Cleared per row, so the check below sees only this row's launch.
        launched.clear();
        const auto answer = callOnce ("openExternalLink", row.args);
        ASSERT_TRUE (answer.value.isBool());
        EXPECT_EQ (static_cast<bool> (answer.value), row.opened);
        // An allowed link reaches the launcher exactly as given, and a refused one never reaches
        // it.
        EXPECT_EQ (launched.joinIntoString ("|"), row.opened ? row.args[0].toString() : juce::String());
    }
}

TEST_F (NativeFunctionsTest, OpenExternalLinkAnswersFalseWhenTheLauncherFails)
{
    launcherStarts = false;
    const auto answer = callOnce ("openExternalLink", { "https://dorvane.com/" });
    EXPECT_EQ (answer.value, juce::var (false));
    // The launcher was asked once, so false here means it failed to start, not that the link was
    // refused.
    EXPECT_EQ (launched.size(), 1);
}

TEST_F (NativeFunctionsTest, PresetSelectionArgumentsAreReadAsTheHostReadsThem)
{
    constexpr int intMax = std::numeric_limits<int>::max();

    struct Row
    {
        Args args;
        int index;
        const char* name;
    };

    // Worked readings: 2.9 truncates to 2, "7" parses to 7, " 12 dB" reads its leading 12, and
    // true, null, "abc" and an array read as 0 or 1. A missing name becomes "" and 5 becomes "5".
    // A negative index such as -5 gives the empty selection (-1, ""), but -0.5 truncates to 0 and
    // is kept. Out-of-range magnitudes clamp: 1e20, infinity and 2^40 give the int maximum, and
    // NaN gives 0.
    const Row rows[] = {
        { {}, -1, "" },
        { { 2 }, 2, "" },
        { { 2.9, "Warm" }, 2, "Warm" },
        { { "7", "Warm" }, 7, "Warm" },
        { { -5, "Warm" }, -1, "" },
        { { "abc", "Warm" }, 0, "Warm" },
        { { 999, "Gone" }, 999, "Gone" },
        { { -0.5, "Zero" }, 0, "Zero" },
        { { juce::var (" 12 dB"), 5 }, 12, "5" },
        { { true, "Yes" }, 1, "Yes" },
        { { juce::var(), "Void" }, 0, "Void" },
        { { Args { 3 }, "Array" }, 0, "Array" },
        // Values beyond the int range stop at its ends instead of wrapping.
        { { 1.0e20, "Big" }, intMax, "Big" },
        { { -1.0e20, "Small" }, -1, "" },
        { { std::numeric_limits<double>::quiet_NaN(), "NaN" }, 0, "NaN" },
        { { std::numeric_limits<double>::infinity(), "Inf" }, intMax, "Inf" },
        { { juce::int64 (1) << 40, "Wide" }, intMax, "Wide" },
        { { "99999999999999999999999", "Digits" }, intMax, "Digits" },
        { { "-99999999999999999999999", "Digits" }, -1, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::JSON::toString (row.args, true).toStdString());
        // A known starting selection, so each row shows what that row set rather than what the
        // previous row left; no arguments at all clear it to (-1, "").
        processor.setPresetSelection (4, "Before");
        EXPECT_EQ (callOnce ("setPresetSelection", row.args).value, juce::var (true));

        const auto selection = callOnce ("getPresetSelection").value;
        ASSERT_TRUE (selection.isObject());
        EXPECT_TRUE (selection["index"].isInt());
        EXPECT_EQ (static_cast<int> (selection["index"]), row.index);
        EXPECT_EQ (selection["name"].toString(), juce::String (row.name));
        // The processor holds the same pair, so the function writes through to it.
        EXPECT_EQ (processor.getPresetSelection(), (PresetSelection { row.index, row.name }));
    }
}

TEST_F (NativeFunctionsTest, AFreshInstanceHasNoSelectionAndTheSelectionTravelsWithTheState)
{
    // A fresh processor reports no selection as index -1 with an empty name.
    EXPECT_EQ (juce::JSON::toString (callOnce ("getPresetSelection").value, true), "{\"index\": -1, \"name\": \"\"}");

    const auto name = juce::String::fromUTF8 ("My \"Lead\" \xc3\xa9");
    callOnce ("setPresetSelection", { 27, name });
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    VarloAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The restored options get a null launcher; only getPresetSelection is called, so the launcher
    // is never needed.
    const auto restoredOptions = NativeFunctions::withNativeFunctions ({}, restored, { nullptr, tempFolder.getFile() });
    const auto answer = call (restoredOptions, "getPresetSelection");
    EXPECT_EQ (answer.completions, 1);
    EXPECT_EQ (static_cast<int> (answer.value["index"]), 27);
    EXPECT_EQ (answer.value["name"].toString(), name);
}

TEST_F (NativeFunctionsTest, PresetFunctionsCheckTheirArgumentsAndAnswerOnce)
{
    const auto folder = tempFolder.getFile().getChildFile ("Presets");
    // listUserPresets answers with JSON text, not an array; with no folder yet, that text is "[]".
    EXPECT_EQ (callOnce ("listUserPresets").value, juce::var ("[]"));
    // Three arguments are too few: the save answers false and creates no folder.
    EXPECT_EQ (callOnce ("saveUserPreset", { "A", "me", "" }).value, juce::var (false));
    EXPECT_FALSE (folder.exists());
    // A fourth argument that is not a JSON object is refused.
    EXPECT_EQ (callOnce ("saveUserPreset", { "A", "me", "", "[1]" }).value, juce::var (false));
    // With a JSON object as the fourth argument the save succeeds, the fifth argument is ignored,
    // and the file is named after the first argument.
    EXPECT_EQ (callOnce ("saveUserPreset", { "A", "me", "", "{\"type\": \"SSL\"}", "extra" }).value, juce::var (true));
    EXPECT_TRUE (folder.getChildFile ("A.json").existsAsFile());

    const auto list = callOnce ("listUserPresets").value;
    ASSERT_TRUE (list.isString());
    const auto parsed = juce::JSON::parse (list.toString());
    ASSERT_EQ (parsed.size(), 1);
    EXPECT_EQ (parsed[0]["name"].toString(), "A");
    // The saved object comes back under "snap" next to the preset's name.
    EXPECT_EQ (parsed[0]["snap"]["type"].toString(), "SSL");

    // Deleting needs a name, and a name that has no preset answers false; extra arguments are
    // ignored.
    EXPECT_EQ (callOnce ("deleteUserPreset").value, juce::var (false));
    EXPECT_EQ (callOnce ("deleteUserPreset", { "B" }).value, juce::var (false));
    EXPECT_EQ (callOnce ("deleteUserPreset", { "A", "extra" }).value, juce::var (true));
    EXPECT_EQ (callOnce ("listUserPresets").value, juce::var ("[]"));
}
