#pragma once

#include "dsp/EqDsp.h"

// State of the output stage that the engine's data model leaves open. Sized once,
// at construction.
struct EqDsp::RenderWorkspace
{
    RenderWorkspace() : gainRing ((size_t) kPadRingSize, 1.0f), latencyRing ((size_t) kPadRingSize, 0)
    {
        analyserMono.reserve (4096);
    }

    // The dry signal is kept after the FIR modes' bypass ends (the oversamplers start
    // from silence) and after a switch to a new engine latency or new oversamplers,
    // until their filters have filled.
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
