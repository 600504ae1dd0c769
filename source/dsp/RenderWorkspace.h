#pragma once

#include "dsp/EqDsp.h"

// State and scratch of the FIR design and the FIR path that the engine's data model
// leaves open. Sized once, at construction.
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
};
