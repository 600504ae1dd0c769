#include "TestParameters.h"

namespace varlo_test
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

const juce::StringArray shapes { "BELL", "LOW SHELF", "HIGH SHELF", "NOTCH", "LOW PASS", "HIGH PASS" };
const juce::StringArray modes { "STEREO", "MID", "SIDE" };

void addFloat (Layout& layout, const juce::String& id, float start, float end, float step, float skew,
               float def, const juce::String& unit = {})
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (start, end, step, skew), def,
        juce::AudioParameterFloatAttributes().withLabel (unit)));
}

void addChoice (Layout& layout, const juce::String& id, const juce::StringArray& choices, int def)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, id, choices, def));
}

void addBool (Layout& layout, const juce::String& id, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, def));
}

void addBand (Layout& layout, int n, float freq, float thr, float rng, float atk, float rel)
{
    const juce::String p = "band" + juce::String (n) + "_";
    addFloat (layout, p + "gain", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addFloat (layout, p + "freq", 20.0f, 20000.0f, 0.0f, 0.19889383f, freq, "Hz");
    addFloat (layout, p + "q", 0.3f, 10.0f, 0.01f, 1.0f, 1.0f);
    addChoice (layout, p + "shape", shapes, 0);
    addChoice (layout, p + "mode", modes, 0);
    addBool (layout, p + "on", true);
    addBool (layout, p + "solo", false);
    addBool (layout, p + "dyn_on", false);
    addFloat (layout, p + "dyn_thr", -60.0f, 0.0f, 0.1f, 1.0f, thr, "dB");
    addFloat (layout, p + "dyn_rng", -24.0f, 0.0f, 0.1f, 1.0f, rng, "dB");
    addFloat (layout, p + "dyn_atk", 0.1f, 100.0f, 0.1f, 1.0f, atk, "ms");
    addFloat (layout, p + "dyn_rel", 10.0f, 1000.0f, 1.0f, 1.0f, rel, "ms");
    if (n == 1)
        addFloat (layout, p + "cut", -12.0f, 0.0f, 0.1f, 1.0f, 0.0f, "dB");
}

struct BareProcessor final : juce::AudioProcessor
{
    using juce::AudioProcessor::processBlock;
    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    Layout layout;
    addBand (layout, 1, 80.0f, -20.0f, -5.0f, 8.0f, 100.0f);
    addBand (layout, 2, 1000.0f, -18.0f, -4.0f, 5.0f, 80.0f);
    addBand (layout, 3, 8000.0f, -16.0f, -4.0f, 3.0f, 60.0f);
    addChoice (layout, "type", { "DIGITAL", "ANALOG", "PULTEC", "SSL", "NEVE", "API" }, 0);
    addChoice (layout, "phase_mode", { "MINIMUM", "NATURAL", "LINEAR" }, 1);
    addChoice (layout, "hpf_slope", { "12", "24", "48" }, 1);
    addChoice (layout, "lpf_slope", { "12", "24", "48" }, 1);
    addFloat (layout, "hpf_freq", 20.0f, 500.0f, 0.0f, 0.38685280f, 20.0f, "Hz");
    addFloat (layout, "hpf_q", 0.3f, 10.0f, 0.01f, 1.0f, 0.7f);
    addChoice (layout, "hpf_mode", modes, 0);
    addBool (layout, "hpf_on", false);
    addFloat (layout, "lpf_freq", 2000.0f, 20000.0f, 0.0f, 0.48605669f, 18000.0f, "Hz");
    addFloat (layout, "lpf_q", 0.3f, 10.0f, 0.01f, 1.0f, 0.7f);
    addChoice (layout, "lpf_mode", modes, 0);
    addBool (layout, "lpf_on", false);
    addBool (layout, "agc", false);
    addFloat (layout, "output_gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB");
    addFloat (layout, "agc_trim", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB");
    addChoice (layout, "oversampling", { "OFF", "2x", "4x", "8x", "16x", "32x" }, 0);
    addBool (layout, "bypass", false);
    addChoice (layout, "ui_size", { "50", "75", "100" }, 2);
    addBool (layout, "delta", false);
    addChoice (layout, "agc_mode", { "AVG", "PEAK" }, 0);
    return layout;
}

ParameterTree::ParameterTree()
    : processor (std::make_unique<BareProcessor>()),
      apvts (std::make_unique<juce::AudioProcessorValueTreeState> (*processor, nullptr, "PARAMETERS",
                                                                     makeParameterLayout()))
{
}

ParameterTree::~ParameterTree()
{
    apvts.reset();
    processor.reset();
}

void ParameterTree::set (const juce::String& id, float value)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (apvts->getParameter (id));
    jassert (p != nullptr);
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float ParameterTree::get (const juce::String& id) const
{
    auto* v = apvts->getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}
} // namespace varlo_test
