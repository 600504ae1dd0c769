#include "ExpectedParameters.h"

#include <cmath>
#include <deque>
#include <string>

namespace
{
    ExpectedParameter range (const char* name, float start, float end, float skew, float value)
    {
        const auto linear = (value - start) / (end - start);
        return { name, std::pow (linear, skew), linear };
    }
    ExpectedParameter choice (const char* name, int numChoices, int index)
    {
        const auto normalised = (float) index / (float) (numChoices - 1);
        return { name, normalised, normalised };
    }
    ExpectedParameter toggle (const char* name, bool on) { return { name, on ? 1.0f : 0.0f, on ? 1.0f : 0.0f }; }

    constexpr float kBandFreqSkew = 0.19889383f;

    void addBand (std::vector<ExpectedParameter>& list, std::deque<std::string>& names, int band,
                  float freq, float thr, float rng, float atk, float rel)
    {
        const auto name = [&] (const char* suffix)
        {
            names.push_back ("band" + std::to_string (band) + "_" + suffix);
            return names.back().c_str();
        };
        list.push_back (range (name ("gain"), -12, 12, 1, 0));
        list.push_back (range (name ("freq"), 20, 20000, kBandFreqSkew, freq));
        list.push_back (range (name ("q"), 0.3f, 10, 1, 1));
        list.push_back (choice (name ("shape"), 6, 0));
        list.push_back (choice (name ("mode"), 3, 0));
        list.push_back (toggle (name ("on"), true));
        list.push_back (toggle (name ("solo"), false));
        list.push_back (toggle (name ("dyn_on"), false));
        list.push_back (range (name ("dyn_thr"), -60, 0, 1, thr));
        list.push_back (range (name ("dyn_rng"), -24, 0, 1, rng));
        list.push_back (range (name ("dyn_atk"), 0.1f, 100, 1, atk));
        list.push_back (range (name ("dyn_rel"), 10, 1000, 1, rel));
        if (band == 1)
            list.push_back (range ("band1_cut", -12, 0, 1, 0));
    }

    std::vector<ExpectedParameter> makeList()
    {
        static std::deque<std::string> names; // owns the band parameter names (stable addresses)

        std::vector<ExpectedParameter> list;
        addBand (list, names, 1, 80, -20, -5, 8, 100);
        addBand (list, names, 2, 1000, -18, -4, 5, 80);
        addBand (list, names, 3, 8000, -16, -4, 3, 60);

        list.push_back (choice ("type", 6, 0));
        list.push_back (choice ("phase_mode", 3, 1));
        list.push_back (choice ("hpf_slope", 3, 1));
        list.push_back (choice ("lpf_slope", 3, 1));
        list.push_back (range ("hpf_freq", 20, 500, 0.38685280f, 20));
        list.push_back (range ("hpf_q", 0.3f, 10, 1, 0.7f));
        list.push_back (choice ("hpf_mode", 3, 0));
        list.push_back (toggle ("hpf_on", false));
        list.push_back (range ("lpf_freq", 2000, 20000, 0.48605669f, 18000));
        list.push_back (range ("lpf_q", 0.3f, 10, 1, 0.7f));
        list.push_back (choice ("lpf_mode", 3, 0));
        list.push_back (toggle ("lpf_on", false));
        list.push_back (toggle ("agc", false));
        list.push_back (range ("output_gain", -24, 24, 1, 0));
        list.push_back (range ("agc_trim", -24, 24, 1, 0));
        list.push_back (choice ("oversampling", 6, 0));
        list.push_back (toggle ("bypass", false));
        list.push_back (choice ("ui_size", 3, 2));
        list.push_back (toggle ("delta", false));
        list.push_back (choice ("agc_mode", 2, 0));
        return list;
    }
} // namespace

const std::vector<ExpectedParameter>& expectedParameters()
{
    static const auto list = makeList();
    return list;
}
