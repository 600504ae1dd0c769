// Engine core speed: one stereo instance at 48 kHz in 512-sample blocks,
// MINIMUM phase without oversampling. The "rtf" counter is the real-time factor
// (seconds of audio processed per second of CPU).
#include <benchmark/benchmark.h>

#include "TestParameters.h"
#include "dsp/EqDsp.h"
#include "EqDspProbe.h"

#include <initializer_list>
#include <random>
#include <utility>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct CoreRig
{
    explicit CoreRig (bool dynamics, float range = -12.0f)
    {
        auto set = [this] (const char* id, float v) { params.set (id, v); };
        set ("phase_mode", 0);
        set ("band1_freq", 100.0f);
        set ("band1_gain", 3.0f);
        set ("band2_freq", 1000.0f);
        set ("band2_gain", -4.0f);
        set ("band2_q", 2.0f);
        set ("band3_freq", 8000.0f);
        set ("band3_gain", 2.0f);
        set ("hpf_on", 1);
        set ("hpf_freq", 30.0f);
        set ("lpf_on", 1);
        set ("lpf_freq", 18000.0f);
        if (dynamics)
            for (int b = 1; b <= 3; ++b)
            {
                params.set ("band" + juce::String (b) + "_dyn_on", 1);
                params.set ("band" + juce::String (b) + "_dyn_thr", -30.0f);
                params.set ("band" + juce::String (b) + "_dyn_rng", range);
            }

        eq.prepare (kRate, 2, kBlock);
        probe (eq).processingRate() = kRate;

        std::mt19937 gen (3);
        std::normal_distribution<float> dist (0.0f, 0.25f);
        for (auto& ch : source)
        {
            ch.resize (kBlock * 64);
            for (auto& v : ch)
                v = dist (gen);
        }
        for (auto& ch : work)
            ch.resize (kBlock);
        for (int i = 0; i < 200; ++i)
            renderBlock();
    }

    void renderBlock()
    {
        const size_t offset = (size_t) (blockIndex++ % 64) * kBlock;
        for (int c = 0; c < 2; ++c)
            std::copy (source[c].begin() + (long) offset, source[c].begin() + (long) offset + kBlock, work[c].begin());
        eq.setParametersFromApvts (params.tree());
        float* ptrs[2] = { work[0].data(), work[1].data() };
        juce::dsp::AudioBlock<float> block (ptrs, 2, kBlock);
        eq.processOsBlock (block, kBlock);
    }

    VarloTest::ParameterTree params;
    EqDsp eq;
    std::vector<float> source[2], work[2];
    int blockIndex = 0;
};

void report (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter ((double) kBlock / kRate * (double) state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// Renders block after block with the rig's settings held.
void renderHeld (benchmark::State& state, CoreRig& rig)
{
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        rig.renderBlock();
    report (state);
}

void BM_MinimumThreeBellsHpfLpf (benchmark::State& state)
{
    CoreRig rig (false);
    renderHeld (state, rig);
}

// Every continuous parameter moves a little each block, so every refresh tick
// glides and redesigns.
void BM_MinimumEverythingGliding (benchmark::State& state)
{
    CoreRig rig (false);
    const juce::StringArray moving { "band1_gain", "band1_freq", "band1_q", "band2_gain", "band2_freq", "band2_q",
                                     "band3_gain", "band3_freq", "band3_q", "hpf_freq", "hpf_q", "lpf_freq", "lpf_q" };
    std::vector<juce::RangedAudioParameter*> params;
    for (const auto& id : moving)
        params.push_back (dynamic_cast<juce::RangedAudioParameter*> (rig.params.tree().getParameter (id)));
    const juce::ScopedNoDenormals noDenormals;
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const float step = (n++ / 50) % 2 == 0 ? 0.003f : -0.003f;
        for (auto* p : params)
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->getValue() + step));
        state.ResumeTiming();
        rig.renderBlock();
    }
    report (state);
}

// Range -12 dB keeps the noise mostly at full reduction; -24 dB keeps the
// envelope inside the range, where every sample needs a logarithm.
void BM_MinimumDynamicsOnAllBands (benchmark::State& state)
{
    CoreRig rig (true, (float) state.range (0));
    renderHeld (state, rig);
}
// The whole engine step (intake, dry copy, core, output stage and latency pad), as
// the processor runs it, for the bench's load with these parameters set.
void runWholeBlock (benchmark::State& state, std::initializer_list<std::pair<const char*, float>> settings)
{
    CoreRig rig (false);
    for (const auto& [id, value] : settings)
        rig.params.set (id, value);
    juce::AudioBuffer<float> buffer (2, kBlock);
    rig.eq.prepare (kRate, 2, kBlock);
    const juce::ScopedNoDenormals noDenormals;
    int n = 0;
    for (auto _ : state)
    {
        const size_t offset = (size_t) (n++ % 64) * kBlock;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, rig.source[c].data() + offset, kBlock);
        rig.eq.setParametersFromApvts (rig.params.tree());
        rig.eq.process (buffer);
    }
    report (state);
}

void BM_WholeBlockThreeBellsHpfLpf (benchmark::State& state) { runWholeBlock (state, {}); }

// The same with delta listening held: the output stage mixes every sample against
// the dry signal instead of passing the padded path through.
void BM_WholeBlockDeltaListening (benchmark::State& state) { runWholeBlock (state, { { "delta", 1.0f } }); }
} // namespace

BENCHMARK (BM_MinimumThreeBellsHpfLpf);
BENCHMARK (BM_WholeBlockThreeBellsHpfLpf);
BENCHMARK (BM_WholeBlockDeltaListening);
BENCHMARK (BM_MinimumEverythingGliding);
BENCHMARK (BM_MinimumDynamicsOnAllBands)->Arg (-12)->Arg (-24);
