// Feeds arbitrary bytes to the state reader: a saved project is outside
// input. Nothing may crash or trip a sanitizer, and whatever state results
// must write a block that restores to the same selection and values.
#include "core/PluginProcessor.h"

#include <cstdlib>

namespace
{
    VarloAudioProcessor& processor()
    {
        static juce::ScopedJuceInitialiser_GUI juce;
        static VarloAudioProcessor instance;
        return instance;
    }

    std::vector<float> valuesOf (VarloAudioProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& p = processor();
    p.setStateInformation (data, (int) size);

    const auto selection = p.getPresetSelection();
    const auto values = valuesOf (p);

    juce::MemoryBlock written;
    p.getStateInformation (written);
    p.setStateInformation (written.getData(), (int) written.getSize());

    if (p.getPresetSelection() != selection)
        std::abort();

    const auto restored = valuesOf (p);
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (restored[i] - values[i]) > 1.0e-5f)
            std::abort();

    return 0;
}
