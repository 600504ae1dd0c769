/*
 * Builds, independently of the plug-in's own code, the 57 parameters the tests expect, in host
 * order. There are three bands of twelve rows each, with one extra cut row after band 1, followed
 * by twenty global rows. The row helpers fill the Parameter aggregate positionally. makeTable
 * concatenates the band blocks and then the globals. parameterTable builds the list once and hands
 * every caller the same vector.
 */
#include "ExpectedParameterTable.h"

namespace expected
{
namespace
{
using Choices = std::vector<std::string>;

// Shared choice lists in the order the labels are shown; each choice row's default is a position
// in one of these lists.
const Choices shapes { "BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS" };
const Choices modes { "STEREO", "MID", "SIDE" };
const Choices types { "DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API" };
const Choices phases { "MINIMUM", "NATURAL", "LINEAR" };
const Choices slopes { "12", "24", "48" };
const Choices factors { "OFF", "2x", "4x", "8x", "16x", "32x" };
const Choices sizes { "50", "75", "100" };
const Choices agcModes { "AVG", "PEAK" };

// Fields are filled in declaration order: id, kind, start, end, step, skew, defaultValue, label,
// choices.
Parameter floatRow (std::string id, float start, float end, float step, float skew, float def, const char* label)
{
    return { std::move (id), Kind::Float, start, end, step, skew, def, label, {} };
}
Parameter choiceRow (std::string id, const Choices& choices, int def)
{
    // Choice rows keep a zero range and a skew of 1, and store the default index as a float, so
    // ui_size's 2 selects "100".
    return { std::move (id), Kind::Choice, 0, 0, 0, 1, (float) def, "", choices };
}
Parameter switchRow (std::string id, bool def)
{
    // A switch's default is stored as 1 or 0 so it compares against the float defaultValue like
    // the other kinds.
    return { std::move (id), Kind::Switch, 0, 0, 0, 1, def ? 1.0f : 0.0f, "", {} };
}

std::vector<Parameter> bandRows (int band, float freq, float thr, float rng, float atk, float rel)
{
    // Prefixes each suffix with the band number, e.g. band 2 and "freq" give "band2_freq".
    const auto id = [band] (const char* suffix) { return "band" + std::to_string (band) + "_" + suffix; };
    std::vector<Parameter> rows {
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
    // Appended after band 1's twelve rows, so band1_cut sits at index 12 and band2_gain at 13.
    if (band == 1)
        rows.push_back (floatRow ("band1_cut", -12, 0, 0.1f, 1, 0, "dB"));
    return rows;
}

std::vector<Parameter> makeTable()
{
    std::vector<Parameter> rows;
    // Bands are appended in order 1, 2, 3; the tests compare entries position by position, so this
    // order is part of the contract.
    for (auto&& band : { bandRows (1, 80, -20, -5, 8, 100),
                         bandRows (2, 1000, -18, -4, 5, 80),
                         bandRows (3, 8000, -16, -4, 3, 60) })
        rows.insert (rows.end(), band.begin(), band.end());

    // The globals follow the 37 band rows, which puts type at index 37 and agc_mode last at index
    // 56.
    const std::vector<Parameter> globals {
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
} // namespace

const std::vector<Parameter>& parameterTable()
{
    // The function-local static is built on the first call only, and its initialisation is
    // thread-safe in C++11 and later.
    static const auto table = makeTable();
    return table;
}
} // namespace expected
