/*
 * Builds the table of recorded cases that the golden-output test renders. operator+ joins small
 * value lists into each case's settings: a shared base (kMix or kCuts) plus feature lists and
 * one-entry helpers for phase mode, oversampling and type. Each case picks a rate, a block size
 * and a length, and can list changes to apply before given blocks. makeCases runs once, on the
 * first call to goldenCases, and the table is kept for the rest of the process.
 */
#include "GoldenCases.h"

namespace VarloTest
{
namespace
{
using Values = std::vector<ParameterValue>;

// Switch values in plain units, as ParameterValue expects: 1 for on, 0 for off.
constexpr float on = 1.0f, off = 0.0f;

// Long enough that most of the input comes out after the plug-in's 4422 samples
// of latency; one-sample blocks are slow to run, so they get less.
constexpr int kLong = 16384, kLonger = 32768, kShort = 8192;

// Takes a by value and appends b, so a join keeps every entry in order. A duplicate id, such as
// hpf_freq in kMix + kMidSide, appears twice, with the later list's entry last.
Values operator+ (Values a, const Values& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// One-entry lists named after the choice they set, so a case reads as kMix + phase ("LINEAR") +
// type ("SSL").
Values phase (const char* mode) { return { { "phase_mode", mode } }; }
Values oversampling (const char* factor) { return { { "oversampling", factor } }; }
Values type (const char* name) { return { { "type", name } }; }

// Three bands that each change the signal, and both filters.
const Values kMix {
    { "band1_shape", "LOW SHELF" },
    { "band1_freq", 90.0f },
    { "band1_gain", 4.0f },
    { "band1_q", 0.8f },
    { "band2_shape", "BELL" },
    { "band2_freq", 1200.0f },
    { "band2_gain", -5.0f },
    { "band2_q", 1.6f },
    { "band3_shape", "HIGH SHELF" },
    { "band3_freq", 9000.0f },
    { "band3_gain", 3.0f },
    { "band3_q", 0.7f },
    { "hpf_on", on },
    { "hpf_freq", 35.0f },
    { "hpf_slope", "24" },
    { "lpf_on", on },
    { "lpf_freq", 16000.0f },
    { "lpf_slope", "12" },
};

// The other shapes, with a notch and both pass shapes.
const Values kCuts {
    { "band1_shape", "HIGH PASS" },
    { "band1_freq", 60.0f },
    { "band1_q", 0.9f },
    { "band2_shape", "NOTCH" },
    { "band2_freq", 3000.0f },
    { "band2_q", 4.0f },
    { "band3_shape", "LOW PASS" },
    { "band3_freq", 12000.0f },
    { "band3_q", 0.7f },
    { "hpf_on", on },
    { "hpf_freq", 25.0f },
    { "hpf_slope", "48" },
};

// Bands 1 and 3 compress well inside the signal's level, band 2 only above it.
const Values kDynamics {
    { "band1_dyn_on", on },
    { "band1_dyn_thr", -36.0f },
    { "band1_dyn_rng", -9.0f },
    { "band1_dyn_atk", 2.0f },
    { "band1_dyn_rel", 60.0f },
    { "band2_dyn_on", on },
    { "band2_dyn_thr", -6.0f },
    { "band2_dyn_rng", -12.0f },
    { "band3_dyn_on", on },
    { "band3_dyn_thr", -40.0f },
    { "band3_dyn_rng", -18.0f },
    { "band3_dyn_atk", 0.5f },
    { "band3_dyn_rel", 250.0f },
};

// Shares hpf_freq and lpf_freq with kMix; when joined after kMix, its entries come later in the
// list.
const Values kMidSide {
    { "band1_mode", "MID" },
    { "band2_mode", "SIDE" },
    { "band3_mode", "SIDE" },
    { "hpf_mode", "SIDE" },
    { "hpf_freq", 120.0f },
    { "lpf_mode", "MID" },
    { "lpf_freq", 9000.0f },
};

std::vector<GoldenCase> makeCases()
{
    std::vector<GoldenCase> c;

    // No settings and no changes, so the plug-in runs at its defaults. preparedBlock stays 0, so
    // it is prepared for 512.
    c.push_back ({ "defaults", 48000.0, 512, kLong, {}, {} });

    // The three phase modes, each without and with 4x oversampling; a saturating
    // type with the oversampling, so that its filters and the saturator both count.
    c.push_back ({ "minimum phase", 44100.0, 512, kLong, kMix + phase ("MINIMUM"), {} });
    // 4096-sample blocks use kLonger: 32768 / 4096 gives 8 blocks, where kLong would give only 4.
    c.push_back ({ "natural phase", 48000.0, 4096, kLonger, kMix + phase ("NATURAL"), {} });
    c.push_back ({ "linear phase", 96000.0, 512, kLong, kMix + phase ("LINEAR"), {} });
    c.push_back ({ "minimum phase 4x", 48000.0, 512, kLong, kMix + phase ("MINIMUM") + oversampling ("4x") + type ("ANALOG"), {} });
    // A block size of 37 divides no length evenly: 16384 = 442 × 37 + 30, so there are 443 blocks
    // and the last holds 30 samples.
    c.push_back ({ "natural phase 4x", 44100.0, 37, kLong, kMix + phase ("NATURAL") + oversampling ("4x") + type ("NEVE"), {} });
    c.push_back ({ "linear phase 4x", 96000.0, 4096, kLonger, kMix + phase ("LINEAR") + oversampling ("4x") + type ("SSL"), {} });
    // The top factor, whose oversampling nests a second oversampler.
    c.push_back ({ "minimum phase 32x", 44100.0, 512, kLong, kMix + phase ("MINIMUM") + oversampling ("32x") + type ("API"), {} });
    c.push_back ({ "linear phase 32x", 48000.0, 37, kLong, kMix + phase ("LINEAR") + oversampling ("32x") + type ("PULTEC"), {} });
    c.push_back ({ "minimum phase other shapes", 96000.0, 37, kLong, kCuts + phase ("MINIMUM"), {} });
    c.push_back ({ "linear phase other shapes", 44100.0, 512, kLong, kCuts + phase ("LINEAR"), {} });

    // Every console type, across the phase modes, rates and block sizes.
    c.push_back ({ "type DIGITAL", 96000.0, 512, kLong, kMix + type ("DIGITAL") + phase ("MINIMUM"), {} });
    c.push_back ({ "type ANALOG", 48000.0, 37, kLong, kMix + type ("ANALOG") + phase ("NATURAL"), {} });
    // The only case that sets band1_cut, joined as an inline list.
    c.push_back ({ "type PULTEC", 44100.0, 4096, kLonger, kMix + type ("PULTEC") + phase ("MINIMUM") + Values { { "band1_cut", -6.0f } }, {} });
    c.push_back ({ "type SSL", 44100.0, 512, kLong, kMix + type ("SSL") + phase ("LINEAR"), {} });
    // One-sample blocks take kShort, which means 8192 process calls instead of 16384.
    c.push_back ({ "type NEVE", 48000.0, 1, kShort, kMix + type ("NEVE") + phase ("MINIMUM"), {} });
    c.push_back ({ "type API", 96000.0, 512, kLong, kMix + type ("API") + phase ("NATURAL") + oversampling ("2x"), {} });

    // Band dynamics, solo and mid/side in the IIR and the FIR paths.
    c.push_back ({ "dynamics minimum phase", 48000.0, 512, kLong, kMix + kDynamics + phase ("MINIMUM"), {} });
    c.push_back ({ "dynamics linear phase", 44100.0, 37, kLong, kMix + kDynamics + phase ("LINEAR") + type ("API"), {} });
    c.push_back ({ "solo minimum phase", 48000.0, 512, kLong, kMix + phase ("MINIMUM") + Values { { "band2_solo", on } }, {} });
    c.push_back ({ "solo natural phase mid/side", 96000.0, 4096, kLonger, kMix + kMidSide + phase ("NATURAL") + Values { { "band1_solo", on }, { "band3_solo", on } }, {} });
    c.push_back ({ "solo with dynamics", 44100.0, 1, kShort, kMix + kDynamics + phase ("LINEAR") + Values { { "band3_solo", on } }, {} });
    c.push_back ({ "mid/side minimum phase", 44100.0, 512, kLong, kMix + kMidSide + phase ("MINIMUM") + type ("NEVE"), {} });
    c.push_back ({ "mid/side linear phase", 48000.0, 37, kLong, kMix + kMidSide + phase ("LINEAR"), {} });

    // The output stage: delta, bypass, output gain and its compensation.
    c.push_back ({ "delta", 48000.0, 512, kLong, kMix + phase ("NATURAL") + Values { { "delta", on } }, {} });
    c.push_back ({ "bypass", 48000.0, 512, kLong, kMix + phase ("MINIMUM") + oversampling ("4x") + Values { { "bypass", on } }, {} });
    // The only case that sets agc, agc_trim and agc_mode.
    c.push_back ({ "output gain and compensation", 96000.0, 37, kLong, kMix + phase ("LINEAR") + Values { { "output_gain", -4.5f }, { "agc", on }, { "agc_trim", 2.25f }, { "agc_mode", "PEAK" } }, {} });

    // Parameter changes while the audio runs: discrete ones go through the switch
    // fade, continuous ones glide.
    c.push_back ({ "bypass and delta switched", 44100.0, 512, kLong, kMix + phase ("LINEAR") + type ("ANALOG"), { { 10, { "bypass", on } }, { 14, { "bypass", off } }, { 18, { "delta", on } }, { 22, { "delta", off } }, { 23, { "bypass", on } }, { 23, { "delta", on } } } });
    // Block 28 starts at 28 × 512 = 14336 samples, still inside kLong's 16384 (32 blocks).
    c.push_back ({ "discrete switches", 48000.0, 512, kLong, kMix + phase ("MINIMUM"), { { 9, { "phase_mode", "LINEAR" } }, { 12, { "band2_shape", "NOTCH" } }, { 14, { "type", "PULTEC" } }, { 16, { "oversampling", "4x" } }, { 18, { "band3_on", off } }, { 20, { "band1_solo", on } }, { 22, { "band1_solo", off } }, { 22, { "hpf_slope", "48" } }, { 24, { "phase_mode", "NATURAL" } }, { 26, { "lpf_mode", "SIDE" } }, { 28, { "band2_dyn_on", on } } } });
    // With 37-sample blocks the indices grow larger for similar times: block 130 starts at 4810
    // samples, about 50 ms at 96 kHz.
    c.push_back ({ "discrete switches in 37-sample blocks", 96000.0, 37, kLong, kMix + kDynamics + phase ("NATURAL") + type ("SSL"), { { 130, { "band2_shape", "LOW PASS" } }, { 160, { "hpf_mode", "MID" } }, { 190, { "oversampling", "2x" } }, { 220, { "phase_mode", "LINEAR" } }, { 250, { "band3_solo", on } }, { 280, { "type", "DIGITAL" } } } });
    // Pairs such as gain at block 130 and freq at 131 put changes to one band in neighbouring
    // blocks, 37 samples apart.
    c.push_back ({ "continuous changes", 44100.0, 37, kLong, kMix + phase ("MINIMUM") + type ("SSL"), { { 130, { "band2_gain", 9.0f } }, { 131, { "band2_freq", 2500.0f } }, { 160, { "band1_q", 2.0f } }, { 190, { "output_gain", 6.0f } }, { 200, { "hpf_freq", 80.0f } }, { 230, { "band3_gain", -8.0f } }, { 231, { "band3_freq", 6000.0f } }, { 260, { "lpf_freq", 7000.0f } }, { 290, { "output_gain", -3.0f } }, { 320, { "band2_gain", 0.5f } } } });
    c.push_back ({ "continuous changes linear phase", 96000.0, 512, kLong, kMix + phase ("LINEAR"), { { 10, { "band1_gain", -6.0f } }, { 11, { "band2_freq", 400.0f } }, { 14, { "band3_q", 3.0f } }, { 17, { "output_gain", 3.0f } }, { 20, { "band2_gain", 8.0f } } } });
    // In one-sample blocks a block index is a sample index: block 3000 is 3000 samples in, within
    // kShort's 8192.
    c.push_back ({ "switches in one-sample blocks", 48000.0, 1, kShort, kMix + phase ("NATURAL"), { { 1200, { "band2_gain", 7.0f } }, { 1800, { "phase_mode", "MINIMUM" } }, { 2600, { "band1_on", off } }, { 3000, { "delta", on } } } });
    // Uses block indices 2 to 5 of the 8 that 32768 / 4096 gives.
    c.push_back ({ "switches in 4096-sample blocks", 96000.0, 4096, kLonger, kMix + phase ("NATURAL") + oversampling ("4x"), { { 2, { "phase_mode", "MINIMUM" } }, { 3, { "oversampling", "OFF" } }, { 4, { "type", "NEVE" } }, { 5, { "band2_gain", 10.0f } } } });
    // The trailing 512 is preparedBlock: the processor is prepared for 512 samples but then fed
    // 4096-sample blocks.
    c.push_back ({ "blocks longer than prepared", 48000.0, 4096, kLonger, kMix + kDynamics + phase ("MINIMUM") + oversampling ("4x"), { { 3, { "band2_freq", 300.0f } } }, 512 });
    return c;
}
} // namespace

const std::vector<GoldenCase>& goldenCases()
{
    // A function-local static, built once on the first call and shared by every later caller.
    static const std::vector<GoldenCase> cases = makeCases();
    return cases;
}
} // namespace VarloTest
