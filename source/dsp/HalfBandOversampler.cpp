#include "dsp/HalfBandOversampler.h"

#include "dsp/HalfBandKernel.h"

#include <cstring>

// One two-times stage. Each filter reads its input from a line that keeps, in
// front of the block, the samples the filter still needs from earlier blocks; the
// down-sampling filter's input is kept split into its even and odd samples.
class HalfBandOversampler::Stage
{
public:
    Stage (size_t channels, const StageDesign& d)
        : numChannels ((int) channels)
    {
        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (d.transitionUp, d.stopbandDbUp);
        const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (d.transitionDown, d.stopbandDbDown);
        orderUp = (int) up->getFilterOrder();
        orderDown = (int) down->getFilterOrder();
        // Up-sampling puts a zero between samples: twice the gain keeps the level.
        takePhases (*up, 2.0f, upTaps, upPhases);
        takePhases (*down, 1.0f, downTaps, downPhases);
        upHistory = 2 * upPhases.numTaps - 1;
        evenHistory = 2 * downPhases.numTaps - 1;
        oddHistory = downPhases.numTaps;
    }

    // Up and down at the stage's input rate.
    float latency() const noexcept { return static_cast<float> (orderUp + orderDown) * 0.5f; }

    void init (int maxInput)
    {
        upLines.assign ((size_t) numChannels, std::vector<float> ((size_t) (upHistory + maxInput)));
        evenLines.assign ((size_t) numChannels, std::vector<float> ((size_t) (evenHistory + maxInput)));
        oddLines.assign ((size_t) numChannels, std::vector<float> ((size_t) (oddHistory + maxInput)));
        outputs.assign ((size_t) numChannels, std::vector<float> ((size_t) (2 * maxInput)));
        outputPointers.resize ((size_t) numChannels);
        for (size_t c = 0; c < outputs.size(); ++c)
            outputPointers[c] = outputs[c].data();
        reset();
    }

    void reset() noexcept
    {
        for (auto* lines : { &upLines, &evenLines, &oddLines, &outputs })
            for (auto& line : *lines)
                std::fill (line.begin(), line.end(), 0.0f);
    }

    // n samples of each channel in, 2 n into output().
    void up (const float* const* in, int channels, int n) noexcept
    {
        const float* x[kMaxKernelChannels];
        for (int c = 0; c < channels; ++c)
        {
            float* line = upLines[(size_t) c].data();
            std::memcpy (line + upHistory, in[c], sizeof (float) * (size_t) n);
            x[c] = line + upHistory;
        }
        halfBandUp (upPhases, x, outputPointers.data(), channels, n);
        for (int c = 0; c < channels; ++c)
            keepHistory (upLines[(size_t) c].data(), upHistory, n);
    }

    // 2 n samples of each channel of output() in, n into out.
    void down (float* const* out, int channels, int n) noexcept
    {
        const float* e[kMaxKernelChannels];
        const float* o[kMaxKernelChannels];
        for (int c = 0; c < channels; ++c)
        {
            float* even = evenLines[(size_t) c].data();
            float* odd = oddLines[(size_t) c].data();
            splitPhases (outputPointers[(size_t) c], even + evenHistory, odd + oddHistory, n);
            e[c] = even + evenHistory;
            o[c] = odd + oddHistory;
        }
        halfBandDown (downPhases, e, o, out, channels, n);
        for (int c = 0; c < channels; ++c)
        {
            keepHistory (evenLines[(size_t) c].data(), evenHistory, n);
            keepHistory (oddLines[(size_t) c].data(), oddHistory, n);
        }
    }

    float* const* output() const noexcept { return outputPointers.data(); }

    static constexpr int kMaxKernelChannels = 2;

private:
    // The even taps from the outermost in, and the centre one. The framework's
    // designs have 4 m + 3 taps (odd ones zero but the centre).
    static void takePhases (const juce::dsp::FIR::Coefficients<float>& design, float gain, std::vector<float>& taps,
                            HalfBandPhases& phases)
    {
        const auto* h = design.getRawCoefficients();
        const int order = (int) design.getFilterOrder();
        jassert (order % 4 == 2);
        const int half = order / 4; // m
        taps.resize ((size_t) half + 1);
        for (int j = 0; j <= half; ++j)
            taps[(size_t) j] = gain * h[2 * j];
        phases.taps = taps.data();
        phases.numTaps = half + 1;
        phases.centre = gain * h[2 * half + 1];
    }

    // The last `history` samples of a line of history + n move to its front.
    static void keepHistory (float* line, int history, int n) noexcept
    {
        std::memmove (line, line + n, sizeof (float) * (size_t) history);
    }

    int numChannels;
    int orderUp = 0, orderDown = 0;
    std::vector<float> upTaps, downTaps;
    HalfBandPhases upPhases, downPhases;
    int upHistory = 0, evenHistory = 0, oddHistory = 0;
    std::vector<std::vector<float>> upLines, evenLines, oddLines, outputs;
    std::vector<float*> outputPointers;
};

HalfBandOversampler::StageDesign HalfBandOversampler::stageDesign (int index) noexcept
{
    // The first stage, at the host rate, has half the transition widths of the later
    // ones; each later stage asks 10 dB less stop-band attenuation. (The products are
    // written out so the floats handed to the design are the framework's own.)
    const float widthScale = index == 0 ? 0.5f : 1.0f;
    return { 0.10f * widthScale, -90.0f + 10.0f * (float) index, 0.12f * widthScale, -75.0f + 10.0f * (float) index };
}

HalfBandOversampler::HalfBandOversampler (size_t channels, size_t numStages)
    : numChannels (std::min<size_t> (channels, Stage::kMaxKernelChannels))
{
    jassert (channels >= 1 && channels <= Stage::kMaxKernelChannels && numStages >= 1 && numStages <= 4);
    size_t order = 1;
    for (size_t s = 0; s < numStages; ++s)
    {
        stages.push_back (std::make_unique<Stage> (numChannels, stageDesign ((int) s)));
        order *= 2;
        uncompensatedLatency += stages.back()->latency() / static_cast<float> (order);
    }

    // The fraction of a sample short of a whole one, made at least 0.618 samples
    // long (a Thiran all-pass is flat in phase only from there).
    fractionalDelay = 1.0f - (uncompensatedLatency - std::floor (uncompensatedLatency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    allpassAlpha = (1.0f - fractionalDelay) / (1.0f + fractionalDelay);
    allpassIn.assign (numChannels, 0.0f);
    allpassOut.assign (numChannels, 0.0f);
}

HalfBandOversampler::~HalfBandOversampler() = default;

void HalfBandOversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    size_t length = maximumNumberOfSamplesBeforeOversampling;
    for (auto& stage : stages)
    {
        stage->init ((int) length);
        length *= 2;
    }
    isReady = true;
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage->reset();
    std::fill (allpassIn.begin(), allpassIn.end(), 0.0f);
    std::fill (allpassOut.begin(), allpassOut.end(), 0.0f);
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    if (! isReady)
        return {};

    const int channels = (int) std::min<size_t> (inputBlock.getNumChannels(), Stage::kMaxKernelChannels);
    const float* in[Stage::kMaxKernelChannels] {};
    for (int c = 0; c < channels; ++c)
        in[c] = inputBlock.getChannelPointer ((size_t) c);

    // The first stage takes the block's channels; the later ones run every channel,
    // as the framework's do.
    int n = (int) inputBlock.getNumSamples();
    stages.front()->up (in, channels, n);
    for (size_t s = 1; s < stages.size(); ++s)
    {
        n *= 2;
        stages[s]->up (stages[s - 1]->output(), (int) numChannels, n);
    }
    return juce::dsp::AudioBlock<float> (stages.back()->output(), numChannels, (size_t) n * 2);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    if (! isReady)
        return;

    const int n = (int) outputBlock.getNumSamples();
    for (size_t s = stages.size() - 1; s > 0; --s)
        stages[s]->down (stages[s - 1]->output(), (int) numChannels, n << s);

    const int channels = (int) std::min<size_t> (outputBlock.getNumChannels(), Stage::kMaxKernelChannels);
    float* out[Stage::kMaxKernelChannels] {};
    for (int c = 0; c < channels; ++c)
        out[c] = outputBlock.getChannelPointer ((size_t) c);
    stages.front()->down (out, channels, n);

    if (fractionalDelay > 0.0f)
        applyFractionalDelay (outputBlock);
}

void HalfBandOversampler::applyFractionalDelay (juce::dsp::AudioBlock<float>& block) noexcept
{
    // y[t] = x[t - 1] + alpha (x[t] - y[t - 1]), taken as (x[t - 1] + alpha x[t]) - alpha y[t - 1]:
    // one multiply-add per sample on the recursion's path, and the channels' recursions
    // side by side in one loop.
    const float alpha = allpassAlpha;
    const size_t channels = std::min (block.getNumChannels(), numChannels);
    const size_t n = block.getNumSamples();
    float* s[2] = { channels > 0 ? block.getChannelPointer (0) : nullptr, channels > 1 ? block.getChannelPointer (1) : nullptr };
    float xPrev[2] = { allpassIn[0], channels > 1 ? allpassIn[1] : 0.0f };
    float yPrev[2] = { allpassOut[0], channels > 1 ? allpassOut[1] : 0.0f };
    if (channels == 2)
    {
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 2; ++c)
            {
                const float x = s[c][i];
                yPrev[c] = (xPrev[c] + alpha * x) - alpha * yPrev[c];
                xPrev[c] = x;
                s[c][i] = yPrev[c];
            }
    }
    else if (channels == 1)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const float x = s[0][i];
            yPrev[0] = (xPrev[0] + alpha * x) - alpha * yPrev[0];
            xPrev[0] = x;
            s[0][i] = yPrev[0];
        }
    }
    for (size_t c = 0; c < channels; ++c)
    {
        allpassIn[c] = xPrev[c];
        allpassOut[c] = yPrev[c];
    }
}
