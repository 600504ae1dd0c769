#include <benchmark/benchmark.h>

#include "dsp/HalfBandOversampler.h"

#include <random>

// Oversampling alone, up and down over one 512-sample stereo block, as the engine
// runs it: 2x to 16x in one oversampler, 32x as 16x with a one-stage oversampler
// at its top rate. The framework's and ours, the same filters. "xRealTime" is
// seconds of audio at 48 kHz per second of processing (half that at 96 kHz).
namespace
{
using Framework = juce::dsp::Oversampling<float>;

int stagesFor (int factor)
{
    return factor >= 16 ? 4 : factor == 8 ? 3
                          : factor == 4   ? 2
                                          : 1;
}

std::unique_ptr<Framework> makeFramework (int stages, int maxBlock)
{
    auto os = std::make_unique<Framework> (2, (size_t) stages, Framework::filterHalfBandFIREquiripple, true, true);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

std::unique_ptr<HalfBandOversampler> makeOwn (int stages, int maxBlock)
{
    auto os = std::make_unique<HalfBandOversampler> (2, (size_t) stages);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

template <typename OS, typename Make>
void upAndDown (benchmark::State& state, Make make)
{
    constexpr int block = 512;
    const int factor = (int) state.range (0);
    auto outer = make (stagesFor (factor), block);
    auto inner = factor == 32 ? make (1, block * 16) : nullptr;
    juce::AudioBuffer<float> buffer (2, block);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, dist (rng));
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> io (buffer);
        auto up = outer->processSamplesUp (io);
        if (inner != nullptr)
        {
            auto top = inner->processSamplesUp (up);
            benchmark::DoNotOptimize (top.getChannelPointer (0));
            inner->processSamplesDown (up);
        }
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        outer->processSamplesDown (io);
    }
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * block / 48000.0, benchmark::Counter::kIsRate);
}

// One two-times stage with the first stage's filters (the one at the host rate,
// and the nested one of 32x) or a later stage's, up and down over 512 input samples.
template <typename OS, typename Make>
void oneStage (benchmark::State& state, Make make)
{
    constexpr int block = 512;
    auto os = make (1, block);
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> io (buffer);
        auto up = os->processSamplesUp (io);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os->processSamplesDown (io);
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * block * 2);
}
} // namespace

static void FrameworkOversampling (benchmark::State& state)
{
    upAndDown<Framework> (state, makeFramework);
}
BENCHMARK (FrameworkOversampling)->Arg (2)->Arg (4)->Arg (8)->Arg (16)->Arg (32)->Unit (benchmark::kMicrosecond);

static void HalfBandOversampling (benchmark::State& state)
{
    upAndDown<HalfBandOversampler> (state, makeOwn);
}
BENCHMARK (HalfBandOversampling)->Arg (2)->Arg (4)->Arg (8)->Arg (16)->Arg (32)->Unit (benchmark::kMicrosecond);

static void FrameworkStage2x (benchmark::State& state)
{
    oneStage<Framework> (state, makeFramework);
}
BENCHMARK (FrameworkStage2x)->Unit (benchmark::kMicrosecond);

static void HalfBandStage2x (benchmark::State& state)
{
    oneStage<HalfBandOversampler> (state, makeOwn);
}
BENCHMARK (HalfBandStage2x)->Unit (benchmark::kMicrosecond);
