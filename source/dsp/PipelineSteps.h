#pragma once

// The step schedule of the IIR chain kernels' software pipeline: over n samples
// through `depth` sections, step t feeds section j sample t - j. The steps where
// some section has no sample (the pipeline filling and draining) run checked.
// Header of its own so the wide kernel can include it under its target options.
template <typename Step>
inline void forEachPipelineStep (int n, int depth, Step&& step)
{
    const int steps = n + depth - 1;
    const int steadyFrom = depth - 1, steadyTo = n; // steps where every section has a sample
    int t = 0;
    for (; t < steps && t < steadyFrom; ++t)
        step (t, true);
    for (; t < steadyTo; ++t)
        step (t, false);
    for (; t < steps; ++t)
        step (t, true);
}
