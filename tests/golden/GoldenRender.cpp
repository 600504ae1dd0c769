/*
 * Turns a golden case into output bits, and those bits into the record the fixture keeps.
 * renderGoldenCase builds a processor and applies the case's settings and changes through set,
 * which finds parameters by id and choices by name. It feeds the processor goldenInput in place,
 * so the input vectors end up holding the output. outputDigest hashes those bits, and summarise
 * reduces them to a sample count, a digest, an RMS per channel and four sample spots.
 */
#include "GoldenRender.h"

#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace VarloTest
{
namespace
{
juce::RangedAudioParameter& parameter (VarloAudioProcessor& processor, const char* id)
{
    // An id that is missing, or that names a parameter without a range, throws rather than being
    // skipped.
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (id));
    if (p == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + id);
    return *p;
}

void set (VarloAudioProcessor& processor, const ParameterValue& v)
{
    auto& p = parameter (processor, v.id);
    float value = v.value;
    // A choice is given by name: its index becomes the plain value, and that is then normalised
    // like any other value. For example, the third entry gives 2.
    if (v.choice != nullptr)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p);
        const int index = choice != nullptr ? choice->choices.indexOf (v.choice) : -1;
        if (index < 0)
            throw std::invalid_argument (std::string ("no choice ") + v.choice + " of " + v.id);
        value = (float) index;
    }
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// sin (2 pi x) for x in [0, 1), from its Taylor series on the quarter wave.
double unitSine (double x)
{
    // Folding with sin(pi - a) = sin a keeps u in [-pi/2, pi/2], where the series converges fast.
    // For example, x = 0.75 gives t = 0.25 and u = pi/2, and the result is -1.
    double t = x - 0.5; // sin (2 pi x) = -sin (2 pi t), t in [-0.5, 0.5)
    if (t > 0.25)
        t = 0.5 - t;
    else if (t < -0.25)
        t = -0.5 - t;
    const double u = 2.0 * 3.14159265358979323846 * t, u2 = u * u;
    double sum = 1.0;
    // Horner form of u - u^3/3! + ... + u^11/11!, built from the highest term down.
    for (int k = 11; k >= 3; k -= 2)
        sum = 1.0 - sum * u2 / (double) (k * (k - 1));
    return -u * sum;
}

double tone (double freq, double rate, int i)
{
    const double cycles = (double) i * freq / rate;
    // Only the fractional cycle is passed on, so unitSine always gets [0, 1).
    return unitSine (cycles - std::floor (cycles));
}
} // namespace

std::vector<float> goldenInput (int channel, int numSamples, double rate)
{
    // Different tones and seeds per channel, so that left, right, mid and side all differ.
    const double freqs[2][2] = { { 220.0, 3100.0 }, { 97.0, 7500.0 } };
    uint32_t state = channel == 0 ? 0x9e3779b9u : 0x7f4a7c15u;
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // An xorshift32 step; the nonzero seeds keep the state from ever reaching zero.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // state >> 8 keeps 24 bits, and scaling by 1/2^23 then subtracting 1 maps them into [-1,
        // 1).
        const double noise = (double) (state >> 8) * (1.0 / 8388608.0) - 1.0;
        // Loud and quiet stretches, so that the band dynamics act and let go.
        const double level = ((i / 3000) % 2 == 0) ? 1.0 : 0.2;
        const double x = 0.15 * noise + 0.3 * tone (freqs[channel][0], rate, i) + 0.12 * tone (freqs[channel][1], rate, i);
        out[(size_t) i] = (float) (level * x);
    }
    return out;
}

GoldenOutput renderGoldenCase (const GoldenCase& c)
{
    if (c.blockSize < 1 || c.numSamples < 1)
        throw std::invalid_argument (c.name + ": no blocks");

    VarloAudioProcessor processor;
    for (const auto& v : c.settings)
        set (processor, v);
    // preparedBlock lets the prepared maximum differ from the size actually fed; without it, the
    // fed block size is used.
    processor.prepareToPlay (c.rate, c.preparedBlock > 0 ? c.preparedBlock : c.blockSize);

    GoldenOutput out;
    out.latency = processor.getLatencySamples();
    out.left = goldenInput (0, c.numSamples, c.rate);
    out.right = goldenInput (1, c.numSamples, c.rate);

    juce::MidiBuffer midi;
    size_t next = 0;
    // With 10000 samples in blocks of 4096, the blocks are 0, 1 and 2, and the last one holds 1808
    // samples.
    for (int block = 0, offset = 0; offset < c.numSamples; ++block, offset += c.blockSize)
    {
        // Changes are applied before the block whose index they name. Any change for an earlier
        // block would already have been consumed, so one found with a lower index means the list
        // is out of order. For example, blocks {2, 1} throw at block 2.
        for (; next < c.changes.size() && c.changes[next].block <= block; ++next)
        {
            if (c.changes[next].block < block)
                throw std::invalid_argument (c.name + ": changes out of block order");
            set (processor, c.changes[next].to);
        }
        const int n = std::min (c.blockSize, c.numSamples - offset);
        // The buffer wraps the output vectors without copying, so processBlock overwrites the
        // input with the output.
        float* channels[2] = { out.left.data() + offset, out.right.data() + offset };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        processor.processBlock (buffer, midi);
    }
    // Changes left over name blocks beyond the last one.
    if (next != c.changes.size())
        throw std::invalid_argument (c.name + ": a change after the last block");

    processor.releaseResources();
    return out;
}

uint64_t outputDigest (const GoldenOutput& output)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto* channel : { &output.left, &output.right })
        for (float x : *channel)
        {
            uint32_t bits;
            // The bit pattern is taken through memcpy and hashed low byte first. This makes the
            // order little-endian on any host, and it tells -0.0 from 0.0.
            std::memcpy (&bits, &x, sizeof bits);
            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 0x100000001b3ull;
            }
        }
    return hash;
}

GoldenRecord summarise (const std::string& name, const GoldenOutput& output)
{
    GoldenRecord r;
    r.name = name;
    // The sample count comes from the left channel only.
    r.numSamples = (int) output.left.size();

    char hex[17];
    // Zero-padded to 16 digits, so 0x1f becomes "000000000000001f"; the buffer leaves room for the
    // terminator.
    std::snprintf (hex, sizeof hex, "%016llx", (unsigned long long) outputDigest (output));
    r.digest = hex;

    const std::vector<float>* channels[2] = { &output.left, &output.right };
    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        for (float x : *channels[ch])
            sum += (double) x * (double) x;
        r.rms[ch] = r.numSamples > 0 ? std::sqrt (sum / r.numSamples) : 0.0;
    }

    // Spread over what comes out after the latency (all of it when the run is shorter).
    const int from = output.latency < r.numSamples ? output.latency : 0;
    for (int k = 0; k < 4; ++k)
    {
        // The spots fall at 1/8, 3/8, 5/8 and 7/8 of the span, with the product taken in 64 bits.
        // For example, 48000 samples with latency 4422 give 9869 first. When there are no samples,
        // nothing is added.
        const int i = from + (int) ((int64_t) (r.numSamples - from) * (2 * k + 1) / 8);
        if (i < r.numSamples)
            r.spots.push_back ({ i, output.left[(size_t) i], output.right[(size_t) i] });
    }
    return r;
}
} // namespace VarloTest
