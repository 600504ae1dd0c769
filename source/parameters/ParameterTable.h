#pragma once

// Every parameter of the plug-in, written once: its ID, kind, range, step, skew,
// default, unit and choices. The processor's parameter layout, the engine's
// binding, the editor's relays and the page's generated table
// (web/src/generated/parameter-table.js) are all made from this table.
//
// The IDs are the keys under which hosts automate and saved states store values:
// they, their order, ranges and choice lists never change.

#include <array>
#include <cstddef>
#include <iterator>

namespace ParameterTable
{

enum class Kind
{
    floating, // a continuous value in its own units
    choice, // an index into a choice list
    toggle // on or off
};

/** A choice list: the names a choice parameter shows, in index order. */
struct ChoiceList
{
    const char* key; // the list's name in the page's table
    const char* const* names;
    int size;

    constexpr const char* operator[] (int index) const { return names[index]; }
};

namespace detail
{
template <std::size_t N>
constexpr ChoiceList choices (const char* key, const char* const (&names)[N])
{
    return { key, names, static_cast<int> (N) };
}

inline constexpr const char* kShapeNames[] { "BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS" };
inline constexpr const char* kChannelModeNames[] { "STEREO", "MID", "SIDE" };
inline constexpr const char* kTypeNames[] { "DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API" };
inline constexpr const char* kPhaseModeNames[] { "MINIMUM", "NATURAL", "LINEAR" };
inline constexpr const char* kSlopeNames[] { "12", "24", "48" };
inline constexpr const char* kOversamplingNames[] { "OFF", "2x", "4x", "8x", "16x", "32x" };
inline constexpr const char* kUiSizeNames[] { "50", "75", "100" };
inline constexpr const char* kAgcModeNames[] { "AVG", "PEAK" };
} // namespace detail

inline constexpr ChoiceList kShapes = detail::choices ("shape", detail::kShapeNames);
inline constexpr ChoiceList kChannelModes = detail::choices ("channelMode", detail::kChannelModeNames);
inline constexpr ChoiceList kTypes = detail::choices ("type", detail::kTypeNames);
inline constexpr ChoiceList kPhaseModes = detail::choices ("phaseMode", detail::kPhaseModeNames);
inline constexpr ChoiceList kSlopes = detail::choices ("slope", detail::kSlopeNames);
inline constexpr ChoiceList kOversampling = detail::choices ("oversampling", detail::kOversamplingNames);
inline constexpr ChoiceList kUiSizes = detail::choices ("uiSize", detail::kUiSizeNames);
inline constexpr ChoiceList kAgcModes = detail::choices ("agcMode", detail::kAgcModeNames);

/** Every choice list, in the order the page's table lists them. */
inline constexpr const ChoiceList* kChoiceLists[] { &kShapes, &kChannelModes, &kTypes, &kPhaseModes,
                                                    &kSlopes, &kOversampling, &kUiSizes, &kAgcModes };

//==============================================================================
// Values that start elsewhere than at the defaults below, on purpose:
// - the engine's settings record has defaults of its own (dsp/EqSettings.h),
//   among them both filters on and 2x oversampling before its first read of the
//   parameters; a value or switch missing from the tree it reads keeps the
//   record's default (a missing choice reads as the default below);
// - the page's filters start at a Q of 0.71 (the parameters' default is 0.7),
//   the value its controls and presets were drawn with.
inline constexpr float kPageFilterQ = 0.71f;

//==============================================================================
/** The parameters each of the three bands has, in layout order. */
enum class BandParameter
{
    gain,
    freq,
    q,
    shape,
    mode,
    on,
    solo,
    dynOn,
    dynThr,
    dynRange,
    dynAttack,
    dynRelease,
    cut // band 1 only: the low shelf cut the PULTEC type uses
};

/** The parameters after the bands, in layout order. */
enum class GlobalParameter
{
    type,
    phaseMode,
    hpfSlope,
    lpfSlope,
    hpfFreq,
    hpfQ,
    hpfMode,
    hpfOn,
    lpfFreq,
    lpfQ,
    lpfMode,
    lpfOn,
    agc,
    outputGain,
    agcTrim,
    oversampling,
    bypass,
    uiSize,
    delta,
    agcMode
};

inline constexpr int kBandCount = 3;

/** One parameter. For a choice, `def` is the default index; for a toggle, 0 or 1. */
struct Entry
{
    char id[24] {};
    Kind kind = Kind::floating;
    float min = 0.0f, max = 0.0f, step = 0.0f, skew = 1.0f;
    float def = 0.0f;
    const char* unit = "";
    const ChoiceList* choices = nullptr;
    bool onPage = true; // false: the page has no control for it (and so no relay)
};

namespace detail
{
/** A value that may differ between the three bands. */
struct PerBand
{
    constexpr PerBand (float all) : values { all, all, all } {}
    constexpr PerBand (float band1, float band2, float band3) : values { band1, band2, band3 } {}
    float values[kBandCount];
};

template <typename Which>
struct Row
{
    Which which;
    const char* name; // the ID, or for a band the part after "bandN_"
    Kind kind;
    float min, max, step, skew;
    PerBand def;
    const char* unit;
    const ChoiceList* choices;
    bool bandOneOnly;
    bool onPage;
};

template <typename Which>
constexpr Row<Which> number (Which w, const char* name, float min, float max, float step, float skew,
                             PerBand def, const char* unit)
{
    return { w, name, Kind::floating, min, max, step, skew, def, unit, nullptr, false, true };
}

template <typename Which>
constexpr Row<Which> qValue (Which w, const char* name, float def)
{
    return number (w, name, 0.3f, 10.0f, 0.01f, 1.0f, def, "");
}

template <typename Which>
constexpr Row<Which> choice (Which w, const char* name, const ChoiceList& list, int def)
{
    return { w, name, Kind::choice, 0.0f, 0.0f, 0.0f, 1.0f, static_cast<float> (def), "", &list, false, true };
}

template <typename Which>
constexpr Row<Which> toggle (Which w, const char* name, bool def)
{
    return { w, name, Kind::toggle, 0.0f, 0.0f, 0.0f, 1.0f, def ? 1.0f : 0.0f, "", nullptr, false, true };
}

template <typename Which>
constexpr Row<Which> bandOneOnly (Row<Which> row)
{
    row.bandOneOnly = true;
    return row;
}

template <typename Which>
constexpr Row<Which> offPage (Row<Which> row)
{
    row.onPage = false;
    return row;
}

// Frequency skews put each range's geometric centre at the normalised
// position 0.5: skew = ln 0.5 / ln ((sqrt (start * end) - start) / (end - start)),
// kept as the single-precision values saved sessions were written with.
inline constexpr float kBandFreqSkew = 0.19889383f; // 20 .. 20000 Hz
inline constexpr float kHpfFreqSkew = 0.38685280f; // 20 .. 500 Hz
inline constexpr float kLpfFreqSkew = 0.48605669f; // 2000 .. 20000 Hz

using B = BandParameter;
using G = GlobalParameter;

// One band, its defaults for bands 1, 2 and 3 where they differ. Rows for band 1
// alone come last, so every band's rows start in the same order.
inline constexpr Row<BandParameter> kBandRows[] {
    number (B::gain, "gain", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
    number (B::freq, "freq", 20.0f, 20000.0f, 0.0f, kBandFreqSkew, { 80.0f, 1000.0f, 8000.0f }, "Hz"),
    qValue (B::q, "q", 1.0f),
    choice (B::shape, "shape", kShapes, 0),
    choice (B::mode, "mode", kChannelModes, 0),
    toggle (B::on, "on", true),
    toggle (B::solo, "solo", false),
    toggle (B::dynOn, "dyn_on", false),
    number (B::dynThr, "dyn_thr", -60.0f, 0.0f, 0.1f, 1.0f, { -20.0f, -18.0f, -16.0f }, "dB"),
    number (B::dynRange, "dyn_rng", -24.0f, 0.0f, 0.1f, 1.0f, { -5.0f, -4.0f, -4.0f }, "dB"),
    number (B::dynAttack, "dyn_atk", 0.1f, 100.0f, 0.1f, 1.0f, { 8.0f, 5.0f, 3.0f }, "ms"),
    number (B::dynRelease, "dyn_rel", 10.0f, 1000.0f, 1.0f, 1.0f, { 100.0f, 80.0f, 60.0f }, "ms"),
    bandOneOnly (number (B::cut, "cut", -12.0f, 0.0f, 0.1f, 1.0f, 0.0f, "dB")),
};

inline constexpr Row<GlobalParameter> kGlobalRows[] {
    choice (G::type, "type", kTypes, 0),
    choice (G::phaseMode, "phase_mode", kPhaseModes, 1),
    choice (G::hpfSlope, "hpf_slope", kSlopes, 1),
    choice (G::lpfSlope, "lpf_slope", kSlopes, 1),
    number (G::hpfFreq, "hpf_freq", 20.0f, 500.0f, 0.0f, kHpfFreqSkew, 20.0f, "Hz"),
    qValue (G::hpfQ, "hpf_q", 0.7f),
    choice (G::hpfMode, "hpf_mode", kChannelModes, 0),
    toggle (G::hpfOn, "hpf_on", false),
    number (G::lpfFreq, "lpf_freq", 2000.0f, 20000.0f, 0.0f, kLpfFreqSkew, 18000.0f, "Hz"),
    qValue (G::lpfQ, "lpf_q", 0.7f),
    choice (G::lpfMode, "lpf_mode", kChannelModes, 0),
    toggle (G::lpfOn, "lpf_on", false),
    toggle (G::agc, "agc", false),
    number (G::outputGain, "output_gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"),
    number (G::agcTrim, "agc_trim", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB"),
    choice (G::oversampling, "oversampling", kOversampling, 0),
    toggle (G::bypass, "bypass", false),
    offPage (choice (G::uiSize, "ui_size", kUiSizes, 2)),
    toggle (G::delta, "delta", false),
    choice (G::agcMode, "agc_mode", kAgcModes, 0),
};

template <typename Which, std::size_t N>
constexpr bool inEnumOrder (const Row<Which> (&rows)[N])
{
    bool bandOneOnlySeen = false;
    for (std::size_t i = 0; i < N; ++i)
    {
        if (static_cast<std::size_t> (rows[i].which) != i || (bandOneOnlySeen && ! rows[i].bandOneOnly))
            return false;
        bandOneOnlySeen = bandOneOnlySeen || rows[i].bandOneOnly;
    }
    return true;
}
static_assert (inEnumOrder (kBandRows), "band rows follow BandParameter, band-1-only rows last");
static_assert (inEnumOrder (kGlobalRows), "global rows follow GlobalParameter");

constexpr bool rowOnBand (const Row<BandParameter>& row, int band) { return ! row.bandOneOnly || band == 0; }

constexpr int rowsOfBand (int band)
{
    int count = 0;
    for (const auto& row : kBandRows)
        count += rowOnBand (row, band) ? 1 : 0;
    return count;
}

constexpr int firstRowOfBand (int band)
{
    int index = 0;
    for (int b = 0; b < band; ++b)
        index += rowsOfBand (b);
    return index;
}

constexpr void copyId (char (&out)[sizeof (Entry::id)], int& at, const char* text)
{
    for (; *text != 0; ++text)
    {
        if (at + 1 >= static_cast<int> (sizeof (out)))
            throw "parameter ID too long";
        out[at++] = *text;
    }
}

template <typename Which>
constexpr Entry entryOf (const Row<Which>& row, const char* prefix, int band)
{
    Entry e {};
    int at = 0;
    copyId (e.id, at, prefix);
    copyId (e.id, at, row.name);
    e.kind = row.kind;
    e.min = row.min;
    e.max = row.max;
    e.step = row.step;
    e.skew = row.skew;
    e.def = row.def.values[band];
    e.unit = row.unit;
    e.choices = row.choices;
    e.onPage = row.onPage;
    return e;
}

inline constexpr int kGlobalStart = firstRowOfBand (kBandCount);
inline constexpr int kCount = kGlobalStart + static_cast<int> (std::size (kGlobalRows));

constexpr std::array<Entry, kCount> expand()
{
    constexpr const char* prefixes[kBandCount] { "band1_", "band2_", "band3_" };
    std::array<Entry, kCount> entries {};
    int i = 0;
    for (int band = 0; band < kBandCount; ++band)
        for (const auto& row : kBandRows)
            if (rowOnBand (row, band))
                entries[static_cast<std::size_t> (i++)] = entryOf (row, prefixes[band], band);
    for (const auto& row : kGlobalRows)
        entries[static_cast<std::size_t> (i++)] = entryOf (row, "", 0);
    return entries;
}
} // namespace detail

/** How many parameters there are. */
inline constexpr int kParameterCount = detail::kCount;

/** Every parameter, in layout order. */
inline constexpr std::array<Entry, kParameterCount> kEntries = detail::expand();

/** Whether a band has a parameter (only band 1 has a cut). band: 0, 1 or 2. */
constexpr bool has (int band, BandParameter which)
{
    return detail::rowOnBand (detail::kBandRows[static_cast<int> (which)], band);
}

/** A band parameter's place in the layout; the band must have it. band: 0, 1 or 2. */
constexpr int indexOf (int band, BandParameter which)
{
    return detail::firstRowOfBand (band) + static_cast<int> (which);
}

/** A global parameter's place in the layout. */
constexpr int indexOf (GlobalParameter which)
{
    return detail::kGlobalStart + static_cast<int> (which);
}

constexpr const Entry& entry (int band, BandParameter which) { return kEntries[static_cast<std::size_t> (indexOf (band, which))]; }
constexpr const Entry& entry (GlobalParameter which) { return kEntries[static_cast<std::size_t> (indexOf (which))]; }

//==============================================================================
// The relays: one for every parameter the page shows. The editor and the page
// each keep them in an order of their own, and both orders are part of what the
// two sides exchange (the relays the editor declares, the order the page asks for
// and sends values in), so they are written here rather than taken from the layout.

/** Whose order of the relays. */
enum class RelayOrder
{
    editor, // the order the editor makes its relays and attachments in
    page // the order the page makes, sends and pulls its relays in, kind by kind
};

namespace detail
{
// After the bands, the editor's relays: each filter's slope and mode with the
// choices, then the filters' values.
inline constexpr GlobalParameter kEditorRelayGlobals[] {
    G::type, G::phaseMode, G::hpfSlope, G::lpfSlope, G::hpfMode, G::lpfMode, G::hpfFreq,
    G::hpfQ, G::hpfOn, G::lpfFreq, G::lpfQ, G::lpfOn, G::agc, G::outputGain,
    G::agcTrim, G::oversampling, G::bypass, G::delta, G::agcMode
};

// The page's: the same, but DELTA before BYPASS.
inline constexpr GlobalParameter kPageRelayGlobals[] {
    G::type, G::phaseMode, G::hpfSlope, G::lpfSlope, G::hpfMode, G::lpfMode, G::hpfFreq,
    G::hpfQ, G::hpfOn, G::lpfFreq, G::lpfQ, G::lpfOn, G::agc, G::outputGain,
    G::agcTrim, G::oversampling, G::delta, G::bypass, G::agcMode
};

constexpr int onPageCount()
{
    int count = 0;
    for (const auto& e : kEntries)
        count += e.onPage ? 1 : 0;
    return count;
}
} // namespace detail

/** How many relays there are. */
inline constexpr int kRelayCount = detail::onPageCount();

/** The relays' parameters as indices into kEntries. Both orders start with the
    bands, band by band. The editor takes each band's rows as laid out (band 1's
    cut among them); the page takes the rows all bands share, band by band, and
    band 1's cut after them. */
constexpr std::array<int, kRelayCount> relayOrder (RelayOrder which)
{
    std::array<int, kRelayCount> order {};
    std::size_t n = 0;
    const bool page = which == RelayOrder::page;

    for (int band = 0; band < kBandCount; ++band)
        for (const auto& row : detail::kBandRows)
            if (detail::rowOnBand (row, band) && ! (page && row.bandOneOnly))
                order[n++] = indexOf (band, row.which);

    if (page)
        for (const auto& row : detail::kBandRows)
            if (row.bandOneOnly)
                order[n++] = indexOf (0, row.which);

    for (auto g : page ? detail::kPageRelayGlobals : detail::kEditorRelayGlobals)
        order[n++] = indexOf (g);

    if (n != order.size())
        throw "a relay order must name every relay once";
    return order;
}

namespace detail
{
constexpr bool namesEveryRelayOnce (RelayOrder which)
{
    const auto order = relayOrder (which);
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        if (! kEntries[static_cast<std::size_t> (order[i])].onPage)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (order[j] == order[i])
                return false;
    }
    return true;
}
static_assert (namesEveryRelayOnce (RelayOrder::editor), "the editor's relay order names every relay once");
static_assert (namesEveryRelayOnce (RelayOrder::page), "the page's relay order names every relay once");
} // namespace detail

} // namespace ParameterTable
