#pragma once

#include "dsp/EqDsp.h"

// State and scratch of the FIR design, the FIR path and the output stage that the
// engine's data model leaves open. Sized once, at construction.
struct EqDsp::RenderWorkspace
{
    static constexpr int designSize = 8192;
    static constexpr int designBins = designSize / 2 + 1;
    static constexpr int maxSections = 17;
    static constexpr int dynHistoryTicks = 256;

    RenderWorkspace();

    // FIR design: per-bin e^-jw and e^-2jw, response accumulators, tap windows.
    std::vector<double> cosW, sinW, cos2W, sin2W;
    std::vector<double> responseRe, responseIm, magnitude;
    std::vector<float> spectrum; // 2 x designSize, the framework's real transform layout
    std::vector<float> taps[2];
    std::vector<float> linearWindow; // Blackman over 8192 taps
    std::vector<float> naturalWindow; // flat, then a raised-cosine fade over the last 512 of 4096

    // The band dynamics as the FIR output hears them: gains per refresh tick, read back
    // FIR latency later.
    float dynHistory[dynHistoryTicks][3] {};
    int dynHistoryPos = 0;
    float soloDynCorrection[3] { 1.0f, 1.0f, 1.0f };
    // The solo rings are only kept running while solo is in use; on its start they are
    // filled from the dry history instead.
    bool soloRingsLive = false;

    // Bypass in the FIR modes: the FIR becomes a pure delay and the saturation stage
    // stops only once the bypass mix has reached 1.
    bool firBypassed = false;
    int bypassWarmup = 0;
    int switchWarmup = 0;

    // Output stage: switch gain and engine latency of every processed sample in the
    // pad ring, so the padded processed path is only ever mixed in when it lines up
    // with the dry signal taken exactly kFixedLatency samples back.
    std::vector<float> gainRing;
    std::vector<int32_t> latencyRing;
    int padTap = kFixedLatency;
    int padTapPending = -1;
    int64_t padTapSwitchAt = 0;
    int64_t sampleClock = 0;
    int lastLatency = -1;
    int64_t steadyRun = 0; // samples since the output stage last mixed anything in
    // Samples the settled path wrote to the pad without their gain and latency entries
    // (at most the ring's length), and their one latency: filled in when it is left.
    int ringBacklog = 0;
    int32_t backlogLatency = 0;
    std::vector<float> analyserMono;
};
