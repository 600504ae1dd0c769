/*
 * Checks the processor's parameter set against the expected table, row by row and in order: IDs,
 * names, labels, flags, ranges, choices and defaults. It then checks the frequency skews and their
 * geometric centres, and how set values snap to each parameter's step. The two helpers in the
 * anonymous namespace convert table data into JUCE types and look parameters up by ID.
 */
#include <gtest/gtest.h>
#include "core/PluginProcessor.h"
#include "../ExpectedParameterTable.h"

namespace
{
using expected::Kind;

// Copies each string in order, so the result compares element by element with a choice parameter's
// list.
juce::StringArray toStringArray (const std::vector<std::string>& strings)
{
    juce::StringArray array;
    for (const auto& s : strings)
        array.add (s);
    return array;
}

juce::RangedAudioParameter& parameter (VarloAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    // Throws rather than returning a null reference, so gtest reports a mistyped ID as a failure
    // of the test that used it.
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}
} // namespace

TEST (ParameterSet, MatchesTheTableInOrder)
{
    VarloAudioProcessor processor;
    const auto& table = expected::parameterTable();
    const auto& params = processor.getParameters();

    // The count is pinned here, so adding or removing a parameter means editing both the table and
    // this number.
    ASSERT_EQ (table.size(), 57u);
    ASSERT_EQ ((size_t) params.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        // Parameters are matched by position, so the table's order must be the order in which the
        // processor adds them.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id.c_str());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // The display name is expected to equal the ID, even when shortened to 100 characters.
        EXPECT_EQ (ranged->getName (100), row.id.c_str());
        EXPECT_EQ (ranged->getLabel(), row.label.c_str());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        switch (row.kind)
        {
            case Kind::Float:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (ranged);
                ASSERT_NE (p, nullptr);
                // Exact: these are the single-precision constants themselves.
                EXPECT_EQ (p->range.start, row.start);
                EXPECT_EQ (p->range.end, row.end);
                EXPECT_EQ (p->range.interval, row.step);
                EXPECT_EQ (p->range.skew, row.skew);
                EXPECT_FALSE (p->range.symmetricSkew);
                // The parameter's current value on a fresh instance must be its default.
                EXPECT_FLOAT_EQ (p->get(), row.defaultValue);
                // The host sees the default through the normalised range: equal to float precision.
                EXPECT_NEAR (p->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue,
                             1.0e-6f * std::max (1.0f, std::abs (row.defaultValue)));
                break;
            }
            case Kind::Choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->choices, toStringArray (row.choices));
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                // The normalised default must convert back to the default's index once rounded to
                // the nearest integer.
                EXPECT_EQ (juce::roundToInt (p->convertFrom0to1 (ranged->getDefaultValue())), (int) row.defaultValue);
                break;
            }
            case Kind::Switch:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->get(), row.defaultValue != 0.0f);
                // For a switch the normalised default is 0 or 1, so it equals the table's default
                // directly.
                EXPECT_EQ (ranged->getDefaultValue(), row.defaultValue);
                break;
            }
        }
    }
}

TEST (ParameterSet, IdsAreUniqueAndOnlyBandOneHasACut)
{
    VarloAudioProcessor processor;
    std::set<juce::String> ids;
    for (auto* p : processor.getParameters())
        ids.insert (dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID());

    // With 57 parameters, 57 distinct IDs means no two parameters share an ID.
    EXPECT_EQ (ids.size(), 57u);
    EXPECT_EQ (ids.count ("band1_cut"), 1u);
    EXPECT_EQ (ids.count ("band2_cut"), 0u);
    EXPECT_EQ (ids.count ("band3_cut"), 0u);
}

TEST (ParameterSet, SkewsAreTheSinglePrecisionGeometricCentreFormula)
{
    // skew = ln 0.5 / ln ((sqrt (start * end) - start) / (end - start)), in float
    const auto skewFor = [] (float start, float end) {
        // Worked through for 20 to 20000: centre is about 632.456, (632.456 - 20) / 19980 is about
        // 0.030653, its log is about -3.4850, and ln 0.5 (about -0.6931) divided by that gives
        // about 0.19889.
        const float centre = std::sqrt (start * end);
        return std::log (0.5f) / std::log ((centre - start) / (end - start));
    };
    EXPECT_FLOAT_EQ (skewFor (20.0f, 20000.0f), 0.19889383f);
    EXPECT_FLOAT_EQ (skewFor (20.0f, 500.0f), 0.38685280f);
    EXPECT_FLOAT_EQ (skewFor (2000.0f, 20000.0f), 0.48605669f);
}

TEST (ParameterSet, GeometricCentresSitAtTheNormalisedMiddle)
{
    VarloAudioProcessor processor;
    // 632.456 is the geometric centre of 20 and 20000, 100 that of 20 and 500, and 6324.56 that of
    // 2000 and 20000. These are the three ranges whose skews the previous test computes.
    const struct
    {
        const char* id;
        float centre;
    } cases[] = {
        { "band1_freq", 632.456f },
        { "band2_freq", 632.456f },
        { "band3_freq", 632.456f },
        { "hpf_freq", 100.0f },
        { "lpf_freq", 6324.56f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (processor, c.id);
        EXPECT_NEAR (p.convertTo0to1 (c.centre), 0.5f, 1.0e-5f);
        // Setting the value through the host path checks that the stored value keeps the centre at
        // 0.5 as well as the conversion.
        p.setValueNotifyingHost (p.convertTo0to1 (c.centre));
        EXPECT_NEAR (p.getValue(), 0.5f, 1.0e-5f);
    }
}

TEST (ParameterSet, ValuesSnapToTheirSteps)
{
    VarloAudioProcessor processor;
    const struct
    {
        const char* id;
        float set, expected;
    } cases[] = {
        { "band1_gain", 3.14f, 3.1f },
        { "agc_trim", 3.14f, 3.14f },
        { "band1_dyn_rel", 123.4f, 123.0f },
        { "band2_q", 2.345f, 2.35f },
        { "band1_freq", 1234.5f, 1234.5f }, // continuous
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (processor, c.id);
        p.setValueNotifyingHost (p.convertTo0to1 (c.set));
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), c.expected, 1.0e-3f);
    }
}
