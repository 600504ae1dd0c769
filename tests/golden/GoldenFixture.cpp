/*
 * Writes a golden fixture as JSON text and reads it back. fixtureText lays out the features, the
 * build and one line per case by hand, in a fixed key order. parseFixture reads the same shape
 * through juce::JSON. It gives nullopt when the root, the features or the cases are missing, or
 * when a case has no name or digest.
 */
#include "GoldenFixture.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

namespace VarloTest
{
namespace
{
// Shortest text that reads back as the same float; JSON has no NaN or infinity.
std::string number (double x, int digits)
{
    // Non-finite values become null, and asNumber turns null back into NaN, so a NaN survives the
    // round trip. An infinity also reads back as NaN.
    if (! std::isfinite (x))
        return "null";
    char text[40];
    // Nine significant digits are enough for any float to read back as the same float; for
    // example, 0.1f prints as 0.100000001.
    std::snprintf (text, sizeof text, "%.*g", digits, x);
    return text;
}

std::string quoted (const std::string& s)
{
    return juce::JSON::toString (juce::var (juce::String (s))).toStdString();
}

double asNumber (const juce::var& v)
{
    return v.isDouble() || v.isInt() || v.isInt64() ? (double) v : std::nan ("");
}
} // namespace

std::string fixtureText (const GoldenFixture& f)
{
    std::string out = "{\n  \"about\": \"The plug-in's output bytes over a table of cases; "
                      "rewritten only by npm run update:golden-output\",\n";
    out += "  \"features\": {";
    for (size_t i = 0; i < f.features.size(); ++i)
        out += (i > 0 ? ", " : " ") + quoted (f.features[i].first) + ": " + (f.features[i].second ? "true" : "false");
    out += " },\n  \"build\": " + quoted (f.build) + ",\n  \"cases\": [\n";
    for (size_t k = 0; k < f.records.size(); ++k)
    {
        const auto& r = f.records[k];
        out += "    { \"name\": " + quoted (r.name) + ", \"samples\": " + std::to_string (r.numSamples)
               + ", \"digest\": " + quoted (r.digest) + ", \"rms\": [" + number (r.rms[0], 9) + ", "
               + number (r.rms[1], 9) + "], \"spots\": [";
        for (size_t s = 0; s < r.spots.size(); ++s)
            out += std::string (s > 0 ? ", " : "") + "[" + std::to_string (r.spots[s].index) + ", "
                   + number (r.spots[s].left, 9) + ", " + number (r.spots[s].right, 9) + "]";
        // Puts a comma after every case but the last, since JSON allows no trailing comma.
        out += std::string ("] }") + (k + 1 < f.records.size() ? "," : "") + "\n";
    }
    out += "  ]\n}\n";
    return out;
}

std::optional<GoldenFixture> parseFixture (const std::string& text)
{
    juce::var root;
    if (juce::JSON::parse (juce::String (text), root).failed() || ! root.isObject())
        return std::nullopt;

    GoldenFixture f;
    auto* features = root["features"].getDynamicObject();
    auto* cases = root["cases"].getArray();
    if (features == nullptr || cases == nullptr)
        return std::nullopt;
    for (const auto& p : features->getProperties())
        f.features.emplace_back (p.name.toString().toStdString(), (bool) p.value);
    f.build = root["build"].toString().toStdString();

    for (const auto& row : *cases)
    {
        GoldenRecord r;
        r.name = row["name"].toString().toStdString();
        r.numSamples = (int) row["samples"];
        r.digest = row["digest"].toString().toStdString();
        // An rms entry that isn't a two-element array is skipped, leaving r.rms as GoldenRecord
        // initialises it.
        if (auto* rms = row["rms"].getArray(); rms != nullptr && rms->size() == 2)
            for (int ch = 0; ch < 2; ++ch)
                r.rms[ch] = asNumber ((*rms)[ch]);
        if (auto* spots = row["spots"].getArray())
            for (const auto& s : *spots)
                if (s.isArray() && s.size() == 3)
                    r.spots.push_back ({ (int) s[0], (float) asNumber (s[1]), (float) asNumber (s[2]) });
        // One case without a name or digest fails the whole fixture, not just that row.
        if (r.name.empty() || r.digest.empty())
            return std::nullopt;
        f.records.push_back (std::move (r));
    }
    return f;
}
} // namespace VarloTest
