// Writes the engine's settled magnitude response, in dB, for a table of settings:
// the band sections, the HPF and LPF sections and the DC blocker that the engine
// designs, evaluated at the page's 181 curve points and 96 gain-compensation
// points. The page's node tests compare their own curve with it.
//   varlo_engine_response <output.json>
#include "../dsp/Analytic.h"
#include "dsp/EqDsp.h"
#include "../dsp/EqDspProbe.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using VarloTest::sectionResponse;

namespace
{
// The position of each name is the value design casts to BandShape, so the order must follow the
// engine's shape choices for the written name to describe the curve that was designed.
const char* const kShapes[] = { "BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS" };
// The position is the ConsoleType value design uses, and engineDb compares that value against
// ConsoleType::digital to decide whether to include the DC blocker.
const char* const kTypes[] = { "DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API" };

// One band's settings in the case table's terms. Only the first band's cut reaches the engine, and
// both design and the JSON write 0 for the other two bands.
struct Band
{
    int shape = 0;
    float freq = 1000.0f, gain = 0.0f, q = 1.0f;
    bool on = true;
    float cut = 0.0f;
};

// slope is given in dB per octave, and slopeOfDb maps it to the engine's FilterSlope. A filter is
// off by default, so a flat case has neither an HPF nor an LPF.
struct Filter
{
    bool on = false;
    float freq = 20.0f, q = 0.71f;
    int slope = 24;
};

// One entry of the output's cases array. rate and type select how the engine designs the filters,
// and the bands and filters are its settings.
struct Case
{
    std::string name;
    double rate = 48000.0;
    int type = 0;
    Band bands[3];
    Filter hpf, lpf;
    std::string documented; // why the page may differ here, empty when it must agree
};

Band band (int shape, float freq, float gain, float q, bool on = true, float cut = 0.0f)
{
    Band b;
    b.shape = shape;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.on = on;
    b.cut = cut;
    return b;
}

// Three bells at 80 Hz, 1 kHz and 8 kHz, each at 0 dB, with both filters off. Every other case
// starts from this and overwrites some bands or filters.
Case flat (const std::string& name, int type, double rate = 48000.0)
{
    Case c;
    c.name = name;
    c.type = type;
    c.rate = rate;
    c.bands[0] = band (0, 80.0f, 0.0f, 1.0f);
    c.bands[1] = band (0, 1000.0f, 0.0f, 1.0f);
    c.bands[2] = band (0, 8000.0f, 0.0f, 1.0f);
    return c;
}

// Builds the cases in the order they appear in the JSON: 6 flat, 36 shape-by-type, 3 filter, 6
// cut, 1 mix and 2 clamp cases, 54 in all.
std::vector<Case> cases()
{
    std::vector<Case> out;
    for (int type = 0; type < 6; ++type)
        out.push_back (flat (std::string ("flat ") + kTypes[type], type));

    // every shape under every type, gains of both signs, several Q and rates
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    // k counts the shape cases across all types, and picks the rate, the Q and which band slot is
    // changed.
    int k = 0;
    for (int type = 0; type < 6; ++type)
        for (int shape = 0; shape < 6; ++shape)
        {
            // The sign of the gain alternates with type + shape. For example, DIGITAL BELL (0 + 0)
            // gets +6 dB, and DIGITAL LOW SHELF (0 + 1) gets -9.5 dB.
            const float g = (type + shape) % 2 == 0 ? 6.0f : -9.5f;
            // Q cycles with k % 4, while the rate and the band slot cycle with k % 3, so the
            // pairings shift from case to case. For example, k = 5 gives Q 1.0, 96 kHz, and the
            // third band set to 7 kHz.
            const float q = (k % 4 == 0) ? 0.3f : ((k % 4 == 1) ? 1.0f : ((k % 4 == 2) ? 2.5f : 10.0f));
            Case c = flat (std::string (kTypes[type]) + " " + kShapes[shape], type, rates[k % 3]);
            c.bands[k % 3] = band (shape, k % 3 == 0 ? 120.0f : (k % 3 == 1 ? 1500.0f : 7000.0f), g, q);
            out.push_back (c);
            ++k;
        }

    // filters at each slope, with bands
    const int slopes[] = { 12, 24, 48 };
    for (int i = 0; i < 3; ++i)
    {
        // Even i uses DIGITAL and i = 1 uses SSL. The rate steps through 44.1, 48 and 96 kHz.
        Case c = flat (std::string ("filters ") + std::to_string (slopes[i]), i % 2 == 0 ? 0 : 3, rates[i]);
        // For i = 0, 1, 2 the HPF runs at 40, 100 and 160 Hz, with Q 0.71, 1.21 and 1.71, and
        // slopes of 12, 24 and 48 dB.
        c.hpf = { true, 40.0f + 60.0f * static_cast<float> (i), 0.71f + 0.5f * static_cast<float> (i), slopes[i] };
        // The LPF takes the slopes in reverse (48, 24, 12), at 9, 11 and 13 kHz, with Q 0.7, 1.9
        // and 3.1. Only i = 1 gives both filters the same slope.
        c.lpf = { true, 9000.0f + 2000.0f * static_cast<float> (i), 0.7f + 1.2f * static_cast<float> (i), slopes[2 - i] };
        c.bands[1] = band (0, 2500.0f, 4.5f, 1.4f);
        out.push_back (c);
    }

    // band 1's cut shelf: the engine runs it under PULTEC only, for a real cut
    const std::pair<float, int> cuts[] = { { -6.0f, 2 }, { -12.0f, 2 }, { -0.002f, 2 }, { -0.001f, 2 }, { -6.0f, 3 }, { -6.0f, 0 } };
    for (auto [cut, type] : cuts)
    {
        // std::to_string prints six decimals, so the two small cuts get distinct names, for
        // example "cut -0.002000 PULTEC".
        Case c = flat (std::string ("cut ") + std::to_string (cut) + " " + kTypes[type], type, 44100.0);
        c.bands[0] = band (1, 70.0f, 5.0f, 0.7f, true, cut);
        out.push_back (c);
    }

    // a mix with a band off, as presets build them
    {
        // NEVE, with the middle band's settings present but on = false. Those settings are still
        // written to the JSON.
        Case c = flat ("mix with an off band", 4, 48000.0);
        c.bands[0] = band (1, 75.0f, 4.5f, 0.7f);
        c.bands[1] = band (0, 420.0f, -3.5f, 1.1f, false);
        c.bands[2] = band (2, 14000.0f, 4.0f, 0.8f);
        c.hpf = { true, 30.0f, 0.71f, 12 };
        out.push_back (c);
    }

    // where the engine clamps and the page does not
    {
        // 20 kHz is above 0.499 x 32000 = 15968 Hz.
        Case c = flat ("band above 0.499 of the rate", 0, 32000.0);
        c.bands[2] = band (0, 20000.0f, 6.0f, 1.0f);
        c.documented = "the engine designs frequencies at no more than 0.499 x the rate";
        out.push_back (c);
    }
    {
        Case c = flat ("LPF above 0.499 of the rate", 0, 32000.0);
        c.lpf = { true, 20000.0f, 0.71f, 24 };
        c.documented = "the engine designs frequencies at no more than 0.499 x the rate";
        out.push_back (c);
    }
    return out;
}

// The case tables count shapes and types by their choice index and slopes in dB.
FilterSlope slopeOfDb (int db)
{
    // Returns the slope whose dbPerOctave matches the given value. Any other value falls back to
    // db24.
    for (FilterSlope s : { FilterSlope::db12, FilterSlope::db24, FilterSlope::db48 })
        if (dbPerOctave (s) == db)
            return s;
    return FilterSlope::db24;
}

// The settled engine, designed from the case's settings as if they had always been set.
void design (EqDsp& eq, const Case& c)
{
    // Two channels and a 512-sample block. Only channel 0's sections are read later.
    eq.prepare (c.rate, 2, 512);
    EqSettings s;
    s.type = static_cast<ConsoleType> (c.type);
    s.phaseMode = PhaseMode::minimum;
    s.osFactor = OsFactor::off;
    for (int b = 0; b < 3; ++b)
    {
        auto& d = s.bands[b];
        d.shape = static_cast<BandShape> (c.bands[b].shape);
        d.freq = c.bands[b].freq;
        d.gain = c.bands[b].gain;
        d.q = c.bands[b].q;
        d.on = c.bands[b].on;
        // Only the first band carries a cut, which matches what main writes for each band.
        d.cut = b == 0 ? c.bands[b].cut : 0.0f;
        probe (eq).dynGainDb()[b] = 0.0f;
    }
    s.hpfOn = c.hpf.on;
    s.hpfFreq = c.hpf.freq;
    s.hpfQ = c.hpf.q;
    s.hpfSlope = slopeOfDb (c.hpf.slope);
    s.lpfOn = c.lpf.on;
    s.lpfFreq = c.lpf.freq;
    s.lpfQ = c.lpf.q;
    s.lpfSlope = slopeOfDb (c.lpf.slope);
    // Target and smoothed settings are both set to s, so the engine starts with no difference
    // between them to move across.
    probe (eq).targetSettings() = s;
    probe (eq).smoothedSettings() = s;
    probe (eq).endFadesAt (s);
    // Oversampling is off, so the sections are designed at the case's own rate, which is the rate
    // engineDb evaluates them at.
    probe (eq).processingRate() = c.rate;
    probe (eq).parametersRead() = true;
    // Invalidating the cache makes the refresh below design the sections from s.
    probe (eq).coeffCache().valid = false;
    eq.refreshCoefficients();
}

// Multiplies the complex responses of channel 0's four HPF sections, four LPF sections and three
// sections per band, then the DC blocker's response. It returns the magnitude of that product in
// dB.
double engineDb (const EqDsp& eq, const Case& c, double f)
{
    // The angular frequency in radians per sample. For example, 1 kHz at 48 kHz gives 2π x 1000 /
    // 48000 ≈ 0.1309.
    const double w = 2.0 * 3.141592653589793 * f / c.rate;
    std::complex<double> h = 1.0;
    for (int k = 0; k < 4; ++k)
        h *= sectionResponse (probe (eq).hpfSections()[0][k], f, c.rate) * sectionResponse (probe (eq).lpfSections()[0][k], f, c.rate);
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 3; ++k)
            h *= sectionResponse (probe (eq).bandSections()[0][b][k], f, c.rate);
    if (static_cast<ConsoleType> (c.type) != ConsoleType::digital) // every type but DIGITAL runs the saturation stage with its DC blocker
    {
        // R is rounded to single precision before it is used.
        const double R = static_cast<float> (probe (eq).dcBlockR());
        // The one-pole DC blocker (1 - z^-1) / (1 - R z^-1) at z = e^jw. Its zero lies at DC, so
        // its roll-off shows at the lowest curve points.
        h *= (1.0 - std::polar (1.0, -w)) / (1.0 - R * std::polar (1.0, -w));
    }
    // A product of exactly 0 gives -infinity, which number writes as -1e300.
    return 20.0 * std::log10 (std::abs (h));
}

// Fixed-point text with trailing zeros trimmed: 1.500000 becomes 1.5 and 2.000000 becomes 2. JSON
// has no infinities, so +inf and NaN become 1e300 and -inf becomes -1e300.
std::string number (double v, int decimals = 6)
{
    if (! std::isfinite (v))
        return v < 0 ? "-1e300" : "1e300";
    std::ostringstream o;
    o << std::fixed << std::setprecision (decimals) << v;
    auto t = o.str();
    // trailing zeros carry nothing and only grow the file
    if (t.find ('.') != std::string::npos)
    {
        t.erase (t.find_last_not_of ('0') + 1);
        if (t.back() == '.')
            t.pop_back();
    }
    // A small negative value such as -0.00001 at 4 decimals becomes "-0.0000", which is trimmed to
    // "-0" and written as 0.
    return t == "-0" ? "0" : t;
}

// Adds no escaping, so case names and documented notes must contain no quotes or backslashes.
std::string quote (const std::string& s) { return "\"" + s + "\""; }
} // namespace

// Exits with 2 on a wrong argument count, 1 if the file could not be written, and 0 otherwise.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.json>\n", argv[0]);
        return 2;
    }

    std::ostringstream json;
    // These two formulas describe the frequency grids to the reader, and the loops below must
    // compute exactly the same points.
    json << "{\n\"curveFrequencies\": \"20 * 1000^(i / 180), i = 0..180\",\n"
         << "\"agcFrequencies\": \"20 * 1000^(i / 95), i = 0..95\",\n\"cases\": [\n";
    const auto table = cases();
    for (size_t n = 0; n < table.size(); ++n)
    {
        const Case& c = table[n];
        // Each case gets a new EqDsp, so no state carries over from the previous case.
        EqDsp eq;
        design (eq, c);
        json << "{\"name\": " << quote (c.name) << ", \"rate\": " << number (c.rate)
             << ", \"type\": " << quote (kTypes[c.type]) << ",\n \"bands\": [";
        for (int b = 0; b < 3; ++b)
        {
            const Band& d = c.bands[b];
            json << (b ? ", " : "") << "{\"shape\": " << quote (kShapes[d.shape]) << ", \"freq\": " << number (d.freq)
                 << ", \"gain\": " << number (d.gain) << ", \"q\": " << number (d.q)
                 << ", \"on\": " << (d.on ? "true" : "false") << ", \"cut\": " << number (b == 0 ? d.cut : 0.0f) << "}";
        }
        json << "],\n \"hpf\": {\"on\": " << (c.hpf.on ? "true" : "false") << ", \"freq\": " << number (c.hpf.freq)
             << ", \"q\": " << number (c.hpf.q) << ", \"slope\": " << c.hpf.slope << "},"
             << " \"lpf\": {\"on\": " << (c.lpf.on ? "true" : "false") << ", \"freq\": " << number (c.lpf.freq)
             << ", \"q\": " << number (c.lpf.q) << ", \"slope\": " << c.lpf.slope << "},\n";
        if (! c.documented.empty())
            json << " \"documented\": " << quote (c.documented) << ",\n";
        json << " \"curve\": [";
        // Log-spaced points from 20 Hz to 20 kHz. For example, i = 90 gives 20 x 1000^0.5 ≈ 632.5
        // Hz. Values are written to 4 decimals.
        for (int i = 0; i <= 180; ++i)
            json << (i ? "," : "") << number (engineDb (eq, c, 20.0 * std::pow (1000.0, i / 180.0)), 4);
        json << "],\n \"agc\": [";
        // The same span as the curve, but with 96 points, where i = 95 lands on 20 kHz.
        for (int i = 0; i <= 95; ++i)
            json << (i ? "," : "") << number (engineDb (eq, c, 20.0 * std::pow (1000.0, i / 95.0)), 4);
        // A comma follows every case except the last, which keeps the JSON valid.
        json << "]}" << (n + 1 < table.size() ? "," : "") << "\n";
    }
    json << "]\n}\n";

    // The whole document is built in memory and written in one go. A file that fails to open also
    // leaves the stream not good, so main returns 1.
    std::ofstream file (argv[1], std::ios::binary);
    file << json.str();
    return file.good() ? 0 : 1;
}
