#pragma once

#include <cmath>

// The console types' saturation with its DC blocker, one sample of one channel.
// drive must be above 0; prevIn and prevOut are the blocker's state.
inline float saturateSample (float x, float drive, float asym, float pole, float& prevIn, float& prevOut) noexcept
{
    const double xd = x, d = drive, a = asym;
    const float t = static_cast<float> (std::tanh (d * xd + a * xd * xd) / d);
    const float y = pole * prevOut + (t - prevIn);
    prevIn = t;
    prevOut = y;
    return y;
}

// The same over a run of samples. Without drive the stage is off and its blocker
// starts from rest when the drive comes back.
inline void saturateBlock (float* data, int n, float drive, float asym, float pole, float& prevIn, float& prevOut) noexcept
{
    if (drive <= 0.0001f)
    {
        prevIn = prevOut = 0.0f;
        return;
    }
    float in = prevIn, out = prevOut;
    for (int i = 0; i < n; ++i)
        data[i] = saturateSample (data[i], drive, asym, pole, in, out);
    prevIn = in;
    prevOut = out;
}
