/*
 * Times one stereo equaliser instance in several phase modes, with dynamics and with oversampling,
 * and separately times the FIR redesign, the framework's 32x oversampling alone and one FIR
 * convolver block. Instance holds the parameter tree, the engine, a stereo buffer and a noise
 * table; its constructor sets the shared filter load, prepare() must come before run(), and each
 * block of run() fills the buffer, pushes the parameters and processes. timeSettledBlocks warms
 * the engine up before timing, and reportRealTime tags each result with state read back through
 * probe.
 */
#include <benchmark/benchmark.h>

#include "TestParameters.h"
#include "dsp/EqDsp.h"
#include "EqDspProbe.h"
#include "dsp/FirConvolver.h"

#include <random>

// Real-time factors of one stereo instance: "xRealTime" is seconds of audio per
// second of processing.
namespace
{
struct Instance
{
    VarloTest::ParameterTree params;
    EqDsp eq;
    juce::AudioBuffer<float> buffer;
    std::vector<float> noise;
    // Read position into the noise table, advanced by one block per fill and wrapped by masking.
    size_t noisePos = 0;
    double rate;
    int block;

    // Three bells, HPF and LPF at 48 dB per octave (11 active sections) in the given phase mode.
    Instance (double r, int b, int phaseMode) : buffer (2, b), rate (r), block (b)
    {
        set ("phase_mode", (float) phaseMode);
        set ("band1_gain", 4.0f);
        set ("band2_gain", -3.0f);
        set ("band3_gain", 5.0f);
        set ("hpf_on", 1.0f);
        set ("hpf_slope", 2.0f);
        set ("hpf_freq", 30.0f);
        set ("lpf_on", 1.0f);
        set ("lpf_slope", 2.0f);
        set ("lpf_freq", 18000.0f);

        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        // A power-of-two length, so masking with size - 1 wraps an index without a modulo.
        noise.resize (1 << 18);
        for (auto& x : noise)
            x = dist (rng);
    }

    void set (const juce::String& id, float value) { params.set (id, value); }

    void prepare() { eq.prepare (rate, 2, block); }

    // Noise whose level swings slowly across the dynamics thresholds.
    void fill (bool swinging)
    {
        for (int c = 0; c < 2; ++c)
        {
            float* d = buffer.getWritePointer (c);
            for (int i = 0; i < block; ++i)
            {
                const size_t k = (noisePos + (size_t) i) & (noise.size() - 1);
                // The envelope runs from 0.05 to 1.0; at k = 0 the sine is 0, giving 0.525, and
                // one cycle takes about 12566 samples, roughly a quarter second at 48 kHz.
                const float env = swinging ? 0.05f + 0.95f * (0.5f + 0.5f * std::sin ((float) k * 0.0005f)) : 1.0f;
                // The second channel reads 7919 samples further on, so the channels carry
                // different noise under the same envelope.
                d[i] = noise[(k + (size_t) c * 7919) & (noise.size() - 1)] * env;
            }
        }
        noisePos += (size_t) block;
    }

    void run (int blocks, bool swinging = false)
    {
        for (int b = 0; b < blocks; ++b)
        {
            fill (swinging);
            eq.setParametersFromApvts (params.tree());
            eq.process (buffer);
        }
    }
};

void reportRealTime (benchmark::State& state, const Instance& inst)
{
    // The counters record the built oversampling factor, the target phase mode, element 1 of the
    // dynamics gains in dB and the first convolver's active partitions as they stand after the
    // timed blocks.
    state.counters["osFactor"] = factorOf (probe (inst.eq).builtOsFactor());
    state.counters["phaseMode"] = toIndex (probe (inst.eq).targetSettings().phaseMode);
    state.counters["dynDb"] = probe (inst.eq).dynGainDb()[1];
    state.counters["partitions"] = probe (inst.eq).firConvolvers()[0]->activePartitionCount();
    // kIsRate divides by elapsed time; each iteration is 512 / 48000, about 10.7 ms of audio.
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * inst.block / inst.rate,
                                                      benchmark::Counter::kIsRate);
}

// Past every switch fade and glide first, then one block per iteration.
void timeSettledBlocks (benchmark::State& state, Instance& inst, int warmUpBlocks, bool swinging = false)
{
    // Preparing resets the engine, so it has to come before the warm-up, not between warm-up and
    // timing.
    inst.prepare();
    inst.run (warmUpBlocks, swinging);
    for (auto _ : state)
        inst.run (1, swinging);
    reportRealTime (state, inst);
}
} // namespace

static void FirRedesignLinear48k (benchmark::State& state)
{
    Instance inst (48000.0, 512, 2);
    inst.prepare();
    // 200 blocks let the engine settle first, so each timed call starts from a settled design.
    inst.run (200);
    for (auto _ : state)
        inst.eq.rebuildFirIfNeeded (true);
}
BENCHMARK (FirRedesignLinear48k)->Unit (benchmark::kMillisecond);

static void LinearSettled48k (benchmark::State& state)
{
    Instance inst (48000.0, 512, 2);
    timeSettledBlocks (state, inst, 400);
}
BENCHMARK (LinearSettled48k)->Unit (benchmark::kMicrosecond);

static void NaturalSettled48k (benchmark::State& state)
{
    Instance inst (48000.0, 512, 1);
    timeSettledBlocks (state, inst, 400);
}
BENCHMARK (NaturalSettled48k)->Unit (benchmark::kMicrosecond);

static void LinearDynamicsMoving48k (benchmark::State& state)
{
    Instance inst (48000.0, 512, 2);
    for (int b = 1; b <= 3; ++b)
    {
        const juce::String p = "band" + juce::String (b) + "_";
        inst.set (p + "dyn_on", 1.0f);
        inst.set (p + "dyn_thr", -30.0f);
        inst.set (p + "dyn_rng", -12.0f);
        inst.set (p + "dyn_atk", 2.0f);
        inst.set (p + "dyn_rel", 50.0f);
    }
    timeSettledBlocks (state, inst, 400, true);
}
BENCHMARK (LinearDynamicsMoving48k)->Unit (benchmark::kMicrosecond);

static void Minimum32x96k (benchmark::State& state)
{
    Instance inst (96000.0, 512, 0);
    inst.set ("oversampling", 5.0f);
    inst.set ("type", 3.0f);
    timeSettledBlocks (state, inst, 200);
}
BENCHMARK (Minimum32x96k)->Unit (benchmark::kMicrosecond);

// The framework's oversampling alone, 16x plus the nested 2x, up and down.
static void Oversampling32xAlone96k (benchmark::State& state)
{
    using OS = juce::dsp::Oversampling<float>;
    // Four stages give 16x; the nested single stage doubles that at the top rate, so it is
    // prepared for 16 times the block.
    OS main (2, 4, OS::filterHalfBandFIREquiripple, true, true), nested (2, 1, OS::filterHalfBandFIREquiripple, true, true);
    main.initProcessing (512);
    nested.initProcessing (512 * 16);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = main.processSamplesUp (block);
        auto top = nested.processSamplesUp (up);
        benchmark::DoNotOptimize (top.getChannelPointer (0));
        // The nested stage comes down first, writing back into the 16x block that the outer stage
        // then brings down to the host rate.
        nested.processSamplesDown (up);
        main.processSamplesDown (block);
    }
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * 512 / 96000.0, benchmark::Counter::kIsRate);
}
BENCHMARK (Oversampling32xAlone96k)->Unit (benchmark::kMicrosecond);

// One 256-sample block through one 8192-tap convolver.
static void ConvolverBlock8192Taps (benchmark::State& state)
{
    EqDsp::FirConvolver conv;
    std::vector<float> taps (8192, 0.001f);
    conv.loadFilter (taps.data(), 8192, true);
    conv.reset();
    std::vector<float> drained (256);
    for (auto _ : state)
    {
        conv.runBlock();
        // Each iteration runs one block and takes 256 output samples, so the timing covers both
        // steps.
        conv.readOutput (drained.data(), 256);
    }
}
BENCHMARK (ConvolverBlock8192Taps)->Unit (benchmark::kMicrosecond);
