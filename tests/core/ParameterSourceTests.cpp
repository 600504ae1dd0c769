// The parameter table is the one source of the layout, the engine's binding, the
// relays and the page's table. These tests tie it to the hand-written contract
// (ExpectedParameterTable) and the committed page table to it, so that an ID,
// range or choice list edited in one place alone fails here (the processor's
// parameters are held to the same contract in ParameterTableTests).
#include "../ExpectedParameterTable.h"
#include "ParameterModule.h"

#include "parameters/ParameterTable.h"
#include "core/PluginProcessor.h"
#include "dsp/ParameterBinding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace
{
expected::Kind expectedKind (ParameterTable::Kind kind)
{
    switch (kind)
    {
        case ParameterTable::Kind::choice: return expected::Kind::Choice;
        case ParameterTable::Kind::toggle: return expected::Kind::Switch;
        case ParameterTable::Kind::floating: break;
    }
    return expected::Kind::Float;
}

std::vector<std::string> namesOf (const ParameterTable::ChoiceList* list)
{
    std::vector<std::string> names;
    if (list != nullptr)
        for (int i = 0; i < list->size; ++i)
            names.emplace_back ((*list)[i]);
    return names;
}

std::string committedPageTable()
{
    std::ifstream in (std::string (VARLO_SOURCE_DIR) + "/" + VarloTools::kParameterModulePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST (ParameterSource, MatchesTheHandWrittenContract)
{
    const auto& contract = expected::parameterTable();
    ASSERT_EQ (ParameterTable::kEntries.size(), contract.size());

    for (size_t i = 0; i < contract.size(); ++i)
    {
        const auto& want = contract[i];
        const auto& e = ParameterTable::kEntries[i];
        SCOPED_TRACE (want.id);

        EXPECT_EQ (std::string (e.id), want.id);
        EXPECT_EQ (expectedKind (e.kind), want.kind);
        EXPECT_EQ (e.def, want.defaultValue);
        EXPECT_EQ (std::string (e.unit), want.label);
        EXPECT_EQ (namesOf (e.choices), want.choices);
        EXPECT_EQ (e.onPage, want.id != "ui_size") << "every parameter but the interface size has a control on the page";

        if (e.kind == ParameterTable::Kind::floating)
        {
            // Exact: the same single-precision constants.
            EXPECT_EQ (e.min, want.start);
            EXPECT_EQ (e.max, want.end);
            EXPECT_EQ (e.step, want.step);
            EXPECT_EQ (e.skew, want.skew);
        }
    }
}

TEST (ParameterSource, EveryChoiceListIsNamedOnceForThePage)
{
    std::set<std::string> keys;
    std::set<const ParameterTable::ChoiceList*> used;
    for (const auto* list : ParameterTable::kChoiceLists)
        keys.insert (list->key);
    for (const auto& e : ParameterTable::kEntries)
        if (e.kind == ParameterTable::Kind::choice)
            used.insert (e.choices);

    EXPECT_EQ (keys.size(), std::size (ParameterTable::kChoiceLists));
    EXPECT_EQ (used.size(), std::size (ParameterTable::kChoiceLists)) << "each list a parameter uses, and only those";
    for (const auto* list : ParameterTable::kChoiceLists)
        EXPECT_EQ (used.count (list), 1u) << list->key;
}

TEST (ParameterSource, IndicesNameTheirParameters)
{
    using B = ParameterTable::BandParameter;
    using G = ParameterTable::GlobalParameter;
    const struct
    {
        int index;
        const char* id;
    } cases[] = {
        { ParameterTable::indexOf (0, B::gain), "band1_gain" },
        { ParameterTable::indexOf (0, B::cut), "band1_cut" },
        { ParameterTable::indexOf (1, B::gain), "band2_gain" },
        { ParameterTable::indexOf (1, B::dynRelease), "band2_dyn_rel" },
        { ParameterTable::indexOf (2, B::shape), "band3_shape" },
        { ParameterTable::indexOf (2, B::dynRelease), "band3_dyn_rel" },
        { ParameterTable::indexOf (G::type), "type" },
        { ParameterTable::indexOf (G::hpfQ), "hpf_q" },
        { ParameterTable::indexOf (G::agcMode), "agc_mode" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (ParameterTable::kEntries[(size_t) c.index].id, c.id);

    EXPECT_TRUE (ParameterTable::has (0, B::cut));
    EXPECT_FALSE (ParameterTable::has (1, B::cut));
    EXPECT_FALSE (ParameterTable::has (2, B::cut));
    EXPECT_EQ (ParameterTable::kParameterCount, 57);
    EXPECT_EQ (ParameterTable::indexOf (G::agcMode), ParameterTable::kParameterCount - 1);
}

// Each parameter's binding reads that parameter and no other: a value set in the
// tree comes back through the binding under its own name.
TEST (ParameterSource, BindingReadsEveryParameterOfTheTree)
{
    using B = ParameterTable::BandParameter;
    using G = ParameterTable::GlobalParameter;
    VarloAudioProcessor processor;
    ParameterBinding binding;
    binding.bind (processor.apvts);

    // A value away from each default, distinct per parameter.
    const auto valueFor = [] (const ParameterTable::Entry& e, int index) -> float {
        switch (e.kind)
        {
            case ParameterTable::Kind::choice: return (float) (((int) e.def + 1) % e.choices->size);
            case ParameterTable::Kind::toggle: return e.def != 0.0f ? 0.0f : 1.0f;
            case ParameterTable::Kind::floating: break;
        }
        return e.min + (e.max - e.min) * (0.2f + 0.003f * (float) index);
    };

    for (int i = 0; i < ParameterTable::kParameterCount; ++i)
    {
        const auto& e = ParameterTable::kEntries[(size_t) i];
        auto* p = processor.apvts.getParameter (e.id);
        ASSERT_NE (p, nullptr) << e.id;
        p->setValueNotifyingHost (p->convertTo0to1 (valueFor (e, i)));
    }

    const auto check = [&] (int index, float read) {
        const auto& e = ParameterTable::kEntries[(size_t) index];
        const auto* p = processor.apvts.getParameter (e.id);
        const float want = p->convertFrom0to1 (p->getValue());
        EXPECT_EQ (read, want) << e.id;
        EXPECT_NE (read, e.def) << e.id << " is away from its default";
    };

    for (int band = 0; band < ParameterTable::kBandCount; ++band)
        for (auto which : { B::gain, B::freq, B::q, B::shape, B::mode, B::on, B::solo, B::dynOn,
                            B::dynThr, B::dynRange, B::dynAttack, B::dynRelease, B::cut })
        {
            if (! ParameterTable::has (band, which))
                continue;
            const auto& e = ParameterTable::entry (band, which);
            const int index = ParameterTable::indexOf (band, which);
            switch (e.kind)
            {
                case ParameterTable::Kind::choice: check (index, (float) binding.choice (band, which)); break;
                case ParameterTable::Kind::toggle: check (index, binding.flag (band, which, e.def == 0.0f) ? 1.0f : 0.0f); break;
                case ParameterTable::Kind::floating: check (index, binding.value (band, which, -1000.0f)); break;
            }
        }

    for (int g = 0; g <= (int) G::agcMode; ++g)
    {
        const auto which = (G) g;
        const auto& e = ParameterTable::entry (which);
        const int index = ParameterTable::indexOf (which);
        switch (e.kind)
        {
            case ParameterTable::Kind::choice: check (index, (float) binding.choice (which)); break;
            case ParameterTable::Kind::toggle: check (index, binding.flag (which, e.def == 0.0f) ? 1.0f : 0.0f); break;
            case ParameterTable::Kind::floating: check (index, binding.value (which, -1000.0f)); break;
        }
    }
}

TEST (ParameterSource, UnboundReadsFallBack)
{
    using B = ParameterTable::BandParameter;
    using G = ParameterTable::GlobalParameter;
    const ParameterBinding unbound;

    EXPECT_EQ (unbound.value (1, B::freq, 123.0f), 123.0f);
    EXPECT_TRUE (unbound.flag (G::hpfOn, true));
    EXPECT_FALSE (unbound.flag (G::bypass, false));
    // Choices read as the table's default index.
    EXPECT_EQ (unbound.choice (G::phaseMode), 1);
    EXPECT_EQ (unbound.choice (G::hpfSlope), 1);
    EXPECT_EQ (unbound.choice (G::uiSize), 2);
    EXPECT_EQ (unbound.choice (2, B::shape), 0);
}

TEST (ParameterSource, CommittedPageTableIsCurrent)
{
    const auto committed = committedPageTable();
    ASSERT_FALSE (committed.empty()) << VarloTools::kParameterModulePath << " is missing";
    EXPECT_TRUE (committed == VarloTools::parameterModule())
        << VarloTools::kParameterModulePath << " is out of date: run npm run generate:parameters";
}

// The page table's text for a few rows, written out by hand: each number the
// shortest decimal that reads back as the same single-precision value
// (0.48605669f prints as 0.4860567).
TEST (ParameterSource, PageTablePrintsNumbersAsWritten)
{
    const auto module = VarloTools::parameterModule();
    const char* lines[] = {
        "// Generated from source/parameters/ParameterTable.h by npm run generate:parameters; do not edit.\n",
        "\n    { id: \"band1_gain\", kind: \"float\", min: -12, max: 12, step: 0.1, skew: 1, def: 0, unit: \"dB\" },\n",
        "\n    { id: \"band1_freq\", kind: \"float\", min: 20, max: 20000, step: 0, skew: 0.19889383, def: 80, unit: \"Hz\" },\n",
        "\n    { id: \"band1_shape\", kind: \"choice\", choices: [\"BELL\", \"LOW SHELF\", \"HIGH SHELF\", \"NOTCH\", \"LOW PASS\", \"HIGH PASS\"], def: 0 },\n",
        "\n    { id: \"band1_on\", kind: \"bool\", def: true },\n",
        "\n    { id: \"band2_dyn_atk\", kind: \"float\", min: 0.1, max: 100, step: 0.1, skew: 1, def: 5, unit: \"ms\" },\n",
        "\n    { id: \"hpf_q\", kind: \"float\", min: 0.3, max: 10, step: 0.01, skew: 1, def: 0.7, unit: \"\" },\n",
        "\n    { id: \"lpf_freq\", kind: \"float\", min: 2000, max: 20000, step: 0, skew: 0.4860567, def: 18000, unit: \"Hz\" },\n",
        "\n    { id: \"oversampling\", kind: \"choice\", choices: [\"OFF\", \"2x\", \"4x\", \"8x\", \"16x\", \"32x\"], def: 0 },\n",
        "\n    { id: \"agc_mode\", kind: \"choice\", choices: [\"AVG\", \"PEAK\"], def: 0 },\n];\n",
        "\nexport const CHOICES = { shape: [\"BELL\", \"LOW SHELF\", \"HIGH SHELF\", \"NOTCH\", \"LOW PASS\", \"HIGH PASS\"], "
        "channelMode: [\"STEREO\", \"MID\", \"SIDE\"], type: [\"DIGITAL\", \"ANALOG\", \"PULTEC\", \"SSL\", \"NEVE\", \"API\"], "
        "phaseMode: [\"MINIMUM\", \"NATURAL\", \"LINEAR\"], slope: [\"12\", \"24\", \"48\"], "
        "oversampling: [\"OFF\", \"2x\", \"4x\", \"8x\", \"16x\", \"32x\"], uiSize: [\"50\", \"75\", \"100\"], agcMode: [\"AVG\", \"PEAK\"] };\n",
        "\nexport const PAGE_FILTER_Q = 0.71;\n",
    };
    for (const auto* line : lines)
        EXPECT_NE (module.find (line), std::string::npos) << line;
    EXPECT_EQ (module.rfind (lines[0], 0), 0u);
}
