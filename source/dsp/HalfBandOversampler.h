#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// Two-times oversampling in 1 to 4 cascaded half-band stages, with the framework's
// equiripple half-band designs at their maximum-quality settings and a whole
// number of samples of latency (a Thiran all-pass makes up the fraction). It
// answers the calls of juce::dsp::Oversampling<float> that the engine makes, and
// its output is that class's within float rounding; the filters run as polyphase
// block kernels instead of per sample.
//
// One or two channels. Everything is allocated by initProcessing; processing and reset allocate nothing.
class HalfBandOversampler
{
public:
    // The design settings of stage `index` (0 is the one at the host rate).
    struct StageDesign
    {
        float transitionUp, stopbandDbUp, transitionDown, stopbandDbDown;
    };
    static StageDesign stageDesign (int index) noexcept;

    HalfBandOversampler (size_t numChannels, size_t numStages);
    ~HalfBandOversampler();

    HalfBandOversampler (const HalfBandOversampler&) = delete;
    HalfBandOversampler& operator= (const HalfBandOversampler&) = delete;

    // Sizes every buffer for blocks of up to this many samples at the input rate,
    // and resets.
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // Up-samples the block (at most the channels and samples it was made for) and
    // returns the top-rate block, factor times as long. Like the framework's, it has
    // all the channels, and the stages after the first run all of them.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;
    // Down-samples the top-rate block returned last into this one, of the length
    // given to processSamplesUp.
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    // Up and down together, at the input rate: a whole number.
    float getLatencyInSamples() const noexcept { return uncompensatedLatency + fractionalDelay; }
    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stages.size(); }
    size_t getNumStages() const noexcept { return stages.size(); }

private:
    class Stage;

    void applyFractionalDelay (juce::dsp::AudioBlock<float>& block) noexcept;

    size_t numChannels;
    std::vector<std::unique_ptr<Stage>> stages;
    bool isReady = false;

    float uncompensatedLatency = 0.0f;
    // First-order Thiran all-pass of this many samples (0.618 .. 1.618, or 0 when
    // the latency is whole already): y[t] = x[t - 1] + alpha (x[t] - y[t - 1]).
    float fractionalDelay = 0.0f;
    float allpassAlpha = 0.0f;
    std::vector<float> allpassIn, allpassOut; // per channel
};
