#include <gtest/gtest.h>
#include "core/PluginProcessor.h"

namespace
{
    enum class Kind { Float, Choice, Switch };

    struct Row
    {
        std::string id;
        Kind kind;
        float start = 0, end = 0, step = 0, skew = 1; // floats only
        float defaultValue = 0;                       // value, choice index or 0/1
        const char* label = "";
        juce::StringArray choices = {};
    };

    const juce::StringArray shapes { "BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS" };
    const juce::StringArray modes { "STEREO", "MID", "SIDE" };
    const juce::StringArray types { "DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API" };
    const juce::StringArray phases { "MINIMUM", "NATURAL", "LINEAR" };
    const juce::StringArray slopes { "12", "24", "48" };
    const juce::StringArray factors { "OFF", "2x", "4x", "8x", "16x", "32x" };
    const juce::StringArray sizes { "50", "75", "100" };
    const juce::StringArray agcModes { "AVG", "PEAK" };

    Row floatRow (std::string id, float start, float end, float step, float skew, float def, const char* label)
    {
        return { id, Kind::Float, start, end, step, skew, def, label };
    }
    Row choiceRow (std::string id, const juce::StringArray& choices, int def)
    {
        return { id, Kind::Choice, 0, 0, 0, 1, (float) def, "", choices };
    }
    Row switchRow (std::string id, bool def) { return { id, Kind::Switch, 0, 0, 0, 1, def ? 1.0f : 0.0f }; }

    std::vector<Row> bandRows (int band, float freq, float thr, float rng, float atk, float rel)
    {
        const auto id = [band] (const char* suffix) { return "band" + std::to_string (band) + "_" + suffix; };
        std::vector<Row> rows {
            floatRow (id ("gain"), -12, 12, 0.1f, 1, 0, "dB"),
            floatRow (id ("freq"), 20, 20000, 0, 0.19889383f, freq, "Hz"),
            floatRow (id ("q"), 0.3f, 10, 0.01f, 1, 1, ""),
            choiceRow (id ("shape"), shapes, 0),
            choiceRow (id ("mode"), modes, 0),
            switchRow (id ("on"), true),
            switchRow (id ("solo"), false),
            switchRow (id ("dyn_on"), false),
            floatRow (id ("dyn_thr"), -60, 0, 0.1f, 1, thr, "dB"),
            floatRow (id ("dyn_rng"), -24, 0, 0.1f, 1, rng, "dB"),
            floatRow (id ("dyn_atk"), 0.1f, 100, 0.1f, 1, atk, "ms"),
            floatRow (id ("dyn_rel"), 10, 1000, 1, 1, rel, "ms"),
        };
        if (band == 1)
            rows.push_back (floatRow ("band1_cut", -12, 0, 0.1f, 1, 0, "dB"));
        return rows;
    }

    std::vector<Row> expectedTable()
    {
        std::vector<Row> rows;
        for (auto&& band : { bandRows (1, 80, -20, -5, 8, 100),
                             bandRows (2, 1000, -18, -4, 5, 80),
                             bandRows (3, 8000, -16, -4, 3, 60) })
            rows.insert (rows.end(), band.begin(), band.end());

        const std::vector<Row> globals {
            choiceRow ("type", types, 0),
            choiceRow ("phase_mode", phases, 1),
            choiceRow ("hpf_slope", slopes, 1),
            choiceRow ("lpf_slope", slopes, 1),
            floatRow ("hpf_freq", 20, 500, 0, 0.38685280f, 20, "Hz"),
            floatRow ("hpf_q", 0.3f, 10, 0.01f, 1, 0.7f, ""),
            choiceRow ("hpf_mode", modes, 0),
            switchRow ("hpf_on", false),
            floatRow ("lpf_freq", 2000, 20000, 0, 0.48605669f, 18000, "Hz"),
            floatRow ("lpf_q", 0.3f, 10, 0.01f, 1, 0.7f, ""),
            choiceRow ("lpf_mode", modes, 0),
            switchRow ("lpf_on", false),
            switchRow ("agc", false),
            floatRow ("output_gain", -24, 24, 0.1f, 1, 0, "dB"),
            floatRow ("agc_trim", -24, 24, 0.01f, 1, 0, "dB"),
            choiceRow ("oversampling", factors, 0),
            switchRow ("bypass", false),
            choiceRow ("ui_size", sizes, 2),
            switchRow ("delta", false),
            choiceRow ("agc_mode", agcModes, 0),
        };
        rows.insert (rows.end(), globals.begin(), globals.end());
        return rows;
    }

    juce::RangedAudioParameter& parameter (VarloAudioProcessor& p, const char* id)
    {
        auto* param = p.apvts.getParameter (id);
        if (param == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *param;
    }
} // namespace

TEST (ParameterSet, MatchesTheTableInOrder)
{
    VarloAudioProcessor processor;
    const auto table = expectedTable();
    const auto& params = processor.getParameters();

    ASSERT_EQ (table.size(), 57u);
    ASSERT_EQ ((size_t) params.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id.c_str());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), row.id.c_str());
        EXPECT_EQ (ranged->getLabel(), row.label);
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
                EXPECT_EQ (p->choices, row.choices);
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                EXPECT_EQ (juce::roundToInt (p->convertFrom0to1 (ranged->getDefaultValue())), (int) row.defaultValue);
                break;
            }
            case Kind::Switch:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->get(), row.defaultValue != 0.0f);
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

    EXPECT_EQ (ids.size(), 57u);
    EXPECT_EQ (ids.count ("band1_cut"), 1u);
    EXPECT_EQ (ids.count ("band2_cut"), 0u);
    EXPECT_EQ (ids.count ("band3_cut"), 0u);
}

TEST (ParameterSet, SkewsAreTheSinglePrecisionGeometricCentreFormula)
{
    // skew = ln 0.5 / ln ((sqrt (start * end) - start) / (end - start)), in float
    const auto skewFor = [] (float start, float end)
    {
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
    const struct { const char* id; float centre; } cases[] = {
        { "band1_freq", 632.456f }, { "band2_freq", 632.456f }, { "band3_freq", 632.456f },
        { "hpf_freq", 100.0f },     { "lpf_freq", 6324.56f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (processor, c.id);
        EXPECT_NEAR (p.convertTo0to1 (c.centre), 0.5f, 1.0e-5f);
        p.setValueNotifyingHost (p.convertTo0to1 (c.centre));
        EXPECT_NEAR (p.getValue(), 0.5f, 1.0e-5f);
    }
}

TEST (ParameterSet, ValuesSnapToTheirSteps)
{
    VarloAudioProcessor processor;
    const struct { const char* id; float set, expected; } cases[] = {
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
