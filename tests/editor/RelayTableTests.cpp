/*
 * Checks that the editor's relay table, which pairs each parameter ID with a slider, toggle or
 * combo-box relay, matches both an independent expected parameter table and the processor's live
 * parameters. The first test builds the wanted rows: every ID starting with "band" in
 * expected-table order, then a fixed list of the remaining IDs. It compares them row by row with
 * the relay table and checks each live parameter's JUCE class against the row's kind. The second
 * test creates the real editor, checks its relay counts and slider order, then changes parameters
 * on the processor and reads the new values back from the relays.
 */
#include "../ExpectedParameterTable.h"
#include "EditorTestSupport.h"

#include "core/PluginProcessor.h"
#include "editor/PluginEditorWebView.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace ParamRelays;

namespace
{
// Float, and any value no case names, falls through to slider.
RelayKind expectedKind (expected::Kind kind)
{
    switch (kind)
    {
        case expected::Kind::Switch: return RelayKind::toggle;
        case expected::Kind::Choice: return RelayKind::comboBox;
        case expected::Kind::Float: break;
    }
    return RelayKind::slider;
}
} // namespace

TEST (RelayTable, MatchesTheLiveParameterSet)
{
    VarloAudioProcessor processor;
    const auto table = relayTable();

    // Against the independent table of what hosts and the page rely on: every
    // band's parameters as laid out (band 1's cut with band 1), then the rest in
    // the editor's own order, each filter's choices before its values.
    std::map<std::string, expected::Kind> kinds;
    std::vector<std::string> order;
    for (const auto& p : expected::parameterTable())
    {
        kinds[p.id] = p.kind;
        // rfind starting at position 0 can only match at the front, so this keeps just the IDs
        // that begin with "band", in table order.
        if (p.id.rfind ("band", 0) == 0)
            order.push_back (p.id);
    }
    for (const char* id : { "type", "phase_mode", "hpf_slope", "lpf_slope", "hpf_mode", "lpf_mode", "hpf_freq", "hpf_q",
                            "hpf_on", "lpf_freq", "lpf_q", "lpf_on", "agc", "output_gain", "agc_trim", "oversampling",
                            "bypass", "delta", "agc_mode" })
        order.push_back (id);

    std::vector<ParamRelay> wanted;
    for (const auto& id : order)
    {
        // kinds is a map, so the count is 0 or 1; a 0 means the hand-written list names an ID the
        // expected table lacks.
        ASSERT_EQ (kinds.count (id), 1u) << id;
        wanted.push_back ({ juce::String (id), expectedKind (kinds.at (id)) });
    }

    // Both sizes are asserted before the loop, because the loop indexes wanted[i] with the table's
    // indices.
    ASSERT_EQ (table.size(), 56u);
    ASSERT_EQ (wanted.size(), 56u);

    // Indexed by each kind's integer value, so the three totals can be checked after the loop.
    int counts[3] {};
    std::set<juce::String> ids;

    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].paramId, wanted[i].paramId) << "row " << i;
        EXPECT_EQ (table[i].kind, wanted[i].kind) << table[i].paramId;
        ++counts[static_cast<int> (table[i].kind)];
        ids.insert (table[i].paramId);

        // The live parameter of the same ID is of the class the kind stands for.
        auto* parameter = processor.apvts.getParameter (table[i].paramId);
        ASSERT_NE (parameter, nullptr) << table[i].paramId;
        // The three checks below tie each class to exactly one kind, so a float parameter marked
        // toggle fails two of them.
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr;
        const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr;
        EXPECT_EQ (isSwitch, table[i].kind == RelayKind::toggle) << table[i].paramId;
        EXPECT_EQ (isChoice, table[i].kind == RelayKind::comboBox) << table[i].paramId;
        EXPECT_EQ (isFloat, table[i].kind == RelayKind::slider) << table[i].paramId;
    }

    // With 56 rows, 56 distinct IDs means no ID appears twice.
    EXPECT_EQ (ids.size(), 56u) << "no ID twice";
    // ui_size is a live parameter, which the second test sets, but it must have no row.
    EXPECT_EQ (ids.count ("ui_size"), 0u);
    // 28 + 14 + 14 = 56, the full table.
    EXPECT_EQ (counts[static_cast<int> (RelayKind::slider)], 28);
    EXPECT_EQ (counts[static_cast<int> (RelayKind::toggle)], 14);
    EXPECT_EQ (counts[static_cast<int> (RelayKind::comboBox)], 14);
}

TEST (RelayTable, EditorBindsEveryRelayToItsParameter)
{
    // Declared first so it outlives the processor and the editor.
    VarloTest::TemporaryHome home;
    VarloAudioProcessor processor;
    // The unique_ptr is declared after the processor, so the editor is destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto* editor = dynamic_cast<PluginEditorWebView*> (base.get());
    ASSERT_NE (editor, nullptr) << "createEditor makes the web view editor";

    const auto& relays = editor->getRelays();
    EXPECT_EQ (relays.sliders.size(), 28u);
    EXPECT_EQ (relays.toggles.size(), 14u);
    EXPECT_EQ (relays.combos.size(), 14u);
    // Totalling 56 means every relay can be found by name and no two names collide within a kind.
    EXPECT_EQ (relays.sliderByName.size() + relays.toggleByName.size() + relays.comboByName.size(), 56u);

    // Relays keep table order within each kind and carry their parameter's ID.
    std::vector<juce::String> sliderOrder;
    for (const auto& row : editor->getParamRelays())
        if (row.kind == RelayKind::slider)
            sliderOrder.push_back (row.paramId);
    ASSERT_EQ (sliderOrder.size(), relays.sliders.size());
    for (size_t i = 0; i < sliderOrder.size(); ++i)
        EXPECT_EQ (relays.sliders[i]->getName(), sliderOrder[i]);

    // The attachments pushed each parameter's current value into its relay.
    processor.apvts.getParameter ("band2_gain")->setValueNotifyingHost (processor.apvts.getParameter ("band2_gain")->convertTo0to1 (6.5f));
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter ("type")->setValueNotifyingHost (processor.apvts.getParameter ("type")->convertTo0to1 (3.0f));

    EXPECT_NEAR (relays.sliderByName.at ("band2_gain")->getValue(), 6.5f, 1e-4f);
    EXPECT_TRUE (relays.toggleByName.at ("bypass")->getToggleState());
    // Choice index 3 reads back from the combo relay as 3/5.
    EXPECT_NEAR (relays.comboByName.at ("type")->getValue(), 3.0f / 5.0f, 1e-6f);
    // band1_freq is never set here, so 80 can only be the default pushed when the attachment was
    // made.
    EXPECT_NEAR (relays.sliderByName.at ("band1_freq")->getValue(), 80.0f, 1e-3f) << "defaults arrive too";

    // ui_size has no relay: changing it leaves every relay as it was.
    const auto before = relays.sliderByName.at ("band1_gain")->getValue();
    processor.apvts.getParameter ("ui_size")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (relays.sliderByName.count ("ui_size") + relays.toggleByName.count ("ui_size") + relays.comboByName.count ("ui_size"), 0u);
    // Exact equality holds because nothing should write to this relay.
    EXPECT_EQ (relays.sliderByName.at ("band1_gain")->getValue(), before);
}
