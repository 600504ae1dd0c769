/*
 * Checks, against a live processor's choice parameters, that each engine enumerator's index lands
 * on its matching label. It also checks that the numbers written in the slope and oversampling
 * labels agree with what the engine helpers compute from the enumerators, and that choiceAt clamps
 * out-of-range indices to the list's ends.
 */
#include <gtest/gtest.h>
#include "core/PluginProcessor.h"

#include <utility>
#include <vector>

// Every engine enumerator is the choice of the same index in its parameter's list,
// and the numbers a choice shows (slope dB, oversampling factor) are the ones the
// engine takes from its enumerator.
TEST (EngineModes, EveryEnumeratorIsTheChoiceOfItsIndex)
{
    struct Row
    {
        const char* id;
        std::vector<std::pair<int, const char*>> named;
    };
    // Each row pairs an enumerator's index with the label expected at that position; band1_shape,
    // band3_mode and hpf_mode each stand for the parameters that share their list.
    const Row rows[] = {
        { "band1_shape", { { toIndex (BandShape::bell), "BELL" }, { toIndex (BandShape::lowShelf), "LOW SHELF" }, { toIndex (BandShape::highShelf), "HIGH SHELF" }, { toIndex (BandShape::notch), "NOTCH" }, { toIndex (BandShape::lowPass), "LOW PASS" }, { toIndex (BandShape::highPass), "HIGH PASS" } } },
        { "band3_mode", { { toIndex (ChannelMode::stereo), "STEREO" }, { toIndex (ChannelMode::mid), "MID" }, { toIndex (ChannelMode::side), "SIDE" } } },
        { "hpf_mode", { { toIndex (ChannelMode::stereo), "STEREO" }, { toIndex (ChannelMode::mid), "MID" }, { toIndex (ChannelMode::side), "SIDE" } } },
        { "type", { { toIndex (ConsoleType::digital), "DIGITAL" }, { toIndex (ConsoleType::analog), "ANALOG" }, { toIndex (ConsoleType::pultec), "PULTEC" }, { toIndex (ConsoleType::ssl), "SSL" }, { toIndex (ConsoleType::neve), "NEVE" }, { toIndex (ConsoleType::api), "API" } } },
        { "phase_mode", { { toIndex (PhaseMode::minimum), "MINIMUM" }, { toIndex (PhaseMode::natural), "NATURAL" }, { toIndex (PhaseMode::linear), "LINEAR" } } },
        { "lpf_slope", { { toIndex (FilterSlope::db12), "12" }, { toIndex (FilterSlope::db24), "24" }, { toIndex (FilterSlope::db48), "48" } } },
        { "oversampling", { { toIndex (OsFactor::off), "OFF" }, { toIndex (OsFactor::x2), "2x" }, { toIndex (OsFactor::x4), "4x" }, { toIndex (OsFactor::x8), "8x" }, { toIndex (OsFactor::x16), "16x" }, { toIndex (OsFactor::x32), "32x" } } },
        { "agc_mode", { { toIndex (AgcMode::average), "AVG" }, { toIndex (AgcMode::peak), "PEAK" } } },
    };

    VarloAudioProcessor processor;
    for (const auto& row : rows)
    {
        // The cast yields null for a missing ID or a non-choice parameter, and the ASSERT stops
        // the test before that null is dereferenced.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (row.id));
        ASSERT_NE (choice, nullptr) << row.id;
        // Equal sizes mean the list holds no label beyond those named in the row.
        ASSERT_EQ ((size_t) choice->choices.size(), row.named.size()) << row.id;
        for (const auto& [index, name] : row.named)
            EXPECT_EQ (choice->choices[index], juce::String (name)) << row.id << " " << index;
    }

    auto* slopes = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("hpf_slope"));
    ASSERT_NE (slopes, nullptr);
    for (FilterSlope slope : { FilterSlope::db12, FilterSlope::db24, FilterSlope::db48 })
    {
        // The parsed label must equal the slope in dB; 12 dB per section ties it to the filter
        // order, so "24" means 2 sections.
        EXPECT_EQ (slopes->choices[toIndex (slope)].getIntValue(), dbPerOctave (slope));
        EXPECT_EQ (sectionsFor (slope) * 12, dbPerOctave (slope));
    }

    auto* factors = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("oversampling"));
    ASSERT_NE (factors, nullptr);
    // off is left out because its label "OFF" holds no number to parse.
    for (OsFactor os : { OsFactor::x2, OsFactor::x4, OsFactor::x8, OsFactor::x16, OsFactor::x32 })
    {
        EXPECT_EQ (factors->choices[toIndex (os)], juce::String (factorOf (os)) + "x");
        EXPECT_EQ (rateMultiplier (os), factorOf (os));
    }
    // off reports a factor of 0 but a rate multiplier of 1, leaving the sample rate unchanged.
    EXPECT_EQ (factorOf (OsFactor::off), 0);
    EXPECT_EQ (rateMultiplier (OsFactor::off), 1);

    // A choice index outside its list is held at the list's ends.
    EXPECT_EQ (choiceAt (-1, ChannelMode::side), ChannelMode::stereo);
    EXPECT_EQ (choiceAt (7, OsFactor::x32), OsFactor::x32);
    // An in-range index maps straight to its enumerator.
    EXPECT_EQ (choiceAt (1, AgcMode::peak), AgcMode::peak);
}
