#include "core/PluginProcessor.h"

// The parameter IDs are the keys under which hosts automate and saved states
// store values: they, their order, ranges and choice lists never change.

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    constexpr int kVersionHint = 1;

    // Frequency skews put each range's geometric centre at the normalised
    // position 0.5: skew = ln 0.5 / ln ((sqrt (start * end) - start) / (end - start)),
    // kept as the single-precision values saved sessions were written with.
    constexpr float kBandFreqSkew = 0.19889383f; // 20 .. 20000 Hz
    constexpr float kHpfFreqSkew = 0.38685280f;  // 20 .. 500 Hz
    constexpr float kLpfFreqSkew = 0.48605669f;  // 2000 .. 20000 Hz

    const juce::StringArray kShapes { "BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS" };
    const juce::StringArray kChannelModes { "STEREO", "MID", "SIDE" };
    const juce::StringArray kTypes { "DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API" };
    const juce::StringArray kPhaseModes { "MINIMUM", "NATURAL", "LINEAR" };
    const juce::StringArray kSlopes { "12", "24", "48" };
    const juce::StringArray kOversampling { "OFF", "2x", "4x", "8x", "16x", "32x" };
    const juce::StringArray kInterfaceSizes { "50", "75", "100" };
    const juce::StringArray kAgcModes { "AVG", "PEAK" };

    juce::ParameterID idOf (const juce::String& id) { return { id, kVersionHint }; }

    std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& id,
                                                           float start, float end, float step, float skew,
                                                           float defaultValue, const juce::String& label)
    {
        return std::make_unique<juce::AudioParameterFloat> (idOf (id), id,
                                                            juce::NormalisableRange<float> (start, end, step, skew),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }

    std::unique_ptr<juce::AudioParameterFloat> qParam (const juce::String& id, float defaultValue)
    {
        return floatParam (id, 0.3f, 10.0f, 0.01f, 1.0f, defaultValue, {});
    }

    std::unique_ptr<juce::AudioParameterChoice> choiceParam (const juce::String& id,
                                                             const juce::StringArray& choices, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (idOf (id), id, choices, defaultIndex);
    }

    std::unique_ptr<juce::AudioParameterBool> switchParam (const juce::String& id, bool defaultValue)
    {
        return std::make_unique<juce::AudioParameterBool> (idOf (id), id, defaultValue);
    }

    struct DynamicsDefaults
    {
        float threshold, range, attack, release;
    };

    void addBand (Layout& layout, int band, float defaultFreq, DynamicsDefaults dyn)
    {
        const auto id = [band] (const char* suffix) { return "band" + juce::String (band) + "_" + suffix; };

        layout.add (floatParam (id ("gain"), -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                    floatParam (id ("freq"), 20.0f, 20000.0f, 0.0f, kBandFreqSkew, defaultFreq, "Hz"),
                    qParam (id ("q"), 1.0f),
                    choiceParam (id ("shape"), kShapes, 0),
                    choiceParam (id ("mode"), kChannelModes, 0),
                    switchParam (id ("on"), true),
                    switchParam (id ("solo"), false),
                    switchParam (id ("dyn_on"), false),
                    floatParam (id ("dyn_thr"), -60.0f, 0.0f, 0.1f, 1.0f, dyn.threshold, "dB"),
                    floatParam (id ("dyn_rng"), -24.0f, 0.0f, 0.1f, 1.0f, dyn.range, "dB"),
                    floatParam (id ("dyn_atk"), 0.1f, 100.0f, 0.1f, 1.0f, dyn.attack, "ms"),
                    floatParam (id ("dyn_rel"), 10.0f, 1000.0f, 1.0f, 1.0f, dyn.release, "ms"));

        // Only band 1 has the low shelf cut that the PULTEC type uses.
        if (band == 1)
            layout.add (floatParam (id ("cut"), -12.0f, 0.0f, 0.1f, 1.0f, 0.0f, "dB"));
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VarloAudioProcessor::createParameterLayout()
{
    Layout layout;

    addBand (layout, 1, 80.0f, { -20.0f, -5.0f, 8.0f, 100.0f });
    addBand (layout, 2, 1000.0f, { -18.0f, -4.0f, 5.0f, 80.0f });
    addBand (layout, 3, 8000.0f, { -16.0f, -4.0f, 3.0f, 60.0f });

    layout.add (choiceParam ("type", kTypes, 0),
                choiceParam ("phase_mode", kPhaseModes, 1),
                choiceParam ("hpf_slope", kSlopes, 1),
                choiceParam ("lpf_slope", kSlopes, 1),
                floatParam ("hpf_freq", 20.0f, 500.0f, 0.0f, kHpfFreqSkew, 20.0f, "Hz"),
                qParam ("hpf_q", 0.7f),
                choiceParam ("hpf_mode", kChannelModes, 0),
                switchParam ("hpf_on", false),
                floatParam ("lpf_freq", 2000.0f, 20000.0f, 0.0f, kLpfFreqSkew, 18000.0f, "Hz"),
                qParam ("lpf_q", 0.7f),
                choiceParam ("lpf_mode", kChannelModes, 0),
                switchParam ("lpf_on", false),
                switchParam ("agc", false),
                floatParam ("output_gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"),
                floatParam ("agc_trim", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB"),
                choiceParam ("oversampling", kOversampling, 0),
                switchParam ("bypass", false),
                choiceParam ("ui_size", kInterfaceSizes, 2),
                switchParam ("delta", false),
                choiceParam ("agc_mode", kAgcModes, 0));

    return layout;
}
