#pragma once

// The output stage: keeps the dry history, pads the processed path to the fixed
// latency and mixes it with the dry signal under bypass, delta and the switch fade.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

#include "dsp/DryHistory.h"
#include "dsp/EqSettings.h"
#include "dsp/SwitchFade.h"

// Every processed sample carries the engine latency it was made with and its
// switch-fade gain through the pad, so a change of engine latency moves the pad tap
// without replaying or dropping audio: a processed sample that does not line up under
// the tap in force is not mixed in.
class OutputStage
{
public:
    // The latency the plug-in reports whatever its settings: the processed path is
    // padded up to it.
    static constexpr int kFixedLatency = 4422;
    static constexpr int kPadRingSize = 8192;
    static constexpr int kDryRingSize = 16384;
    // The longest block it takes at once: longer ones would overwrite dry history
    // before it is read.
    static constexpr int kMaxBlock = 4096;

    // What one block of the stage needs from the rest of the engine.
    struct Block
    {
        const EqSettings& settings;
        SwitchFade& fade;
        // A record waits behind the switch fade: the processed path stays silent.
        bool holding;
        // The engine latency of this block's processed samples, 0 to kFixedLatency.
        int latency;
        // Samples the dry signal is still kept while the oversamplers refill after the
        // FIR modes' bypass, and the switch fade waits after a new latency.
        int& bypassWarmup;
        int& switchWarmup;
        // Gain per sample of the bypass, delta and switch fades.
        float rampStep;
        double rate;
    };

    OutputStage();

    // Host thread. Sizes the rings (allocates).
    void prepare();
    // Host thread, rendering stopped: silent history, unit output gain; the next block
    // lines the pad up afresh.
    void reset() noexcept;
    // The bypass and delta mixes at their ends.
    void endMixesAt (bool bypass, bool delta) noexcept;

    // Render thread, in this order for each block.
    // Sizes rings that were never prepared (only then does it allocate).
    void ensureRings();
    bool isStarted() const noexcept { return outputStageStarted; }
    // Lines the pad up with this engine latency.
    void start (int latency) noexcept;
    // The block's input goes into the dry history.
    void writeDry (const juce::AudioBuffer<float>& buffer) noexcept;
    // The output gain (with the AGC's trim), a slope of 1.0 per 5 ms toward the target.
    void applyOutputGain (juce::AudioBuffer<float>& buffer, const EqSettings& settings, double rate) noexcept;
    // Pads and mixes the block; returns the analyser's signal for it, in mono: the
    // mix before the pad.
    float* run (juce::AudioBuffer<float>& buffer, const Block& block) noexcept;

    float bypassLevel() const noexcept { return bypassMix; }
    // The dry history, written up to dryWritePosition() (exclusive).
    const std::vector<float>& dryRing (int channel) const noexcept { return dryRings[channel]; }
    int32_t dryWritePosition() const noexcept { return dryWritePos; }
    DryHistory dryHistory() const noexcept { return { dryRings, kDryRingSize, dryWritePos }; }

private:
    friend class EqDspProbe;

    void followLatency (int latency) noexcept;
    bool isSteady (const Block& block, float bypassTarget, float deltaTarget) const noexcept;
    void runSettled (float* const* data, int numChannels, int numSamples, int latency) noexcept;
    void flushBacklog() noexcept;
    void mixBlock (float* const* data, int numChannels, int numSamples, const Block& block) noexcept;
    void advance (int numSamples) noexcept;

    std::vector<float> dryRings[2];
    int32_t dryWritePos = 0;
    std::vector<float> padRings[2];
    int32_t padWritePos = 0;
    float bypassMix = 0.0f;
    float deltaMix = 0.0f;
    float currentOutputGain = 1.0f;
    // False after prepare or reset: the next block lines the pad up afresh.
    bool outputStageStarted = false;

    // Switch gain and engine latency of every processed sample in the pad ring, so the
    // padded processed path is only ever mixed in when it lines up with the dry signal
    // taken exactly kFixedLatency samples back.
    std::vector<float> gainRing;
    std::vector<int32_t> latencyRing;
    int padTap = kFixedLatency;
    int padTapPending = -1;
    int64_t padTapSwitchAt = 0;
    int64_t sampleClock = 0;
    int lastLatency = -1;
    int64_t steadyRun = 0; // samples since the stage last mixed anything in
    // Samples the settled path wrote to the pad without their gain and latency entries
    // (at most the ring's length), and their one latency: filled in when it is left.
    int ringBacklog = 0;
    int32_t backlogLatency = 0;
    std::vector<float> analyserMono;
};
