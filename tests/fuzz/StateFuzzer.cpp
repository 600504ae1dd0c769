// Feeds arbitrary bytes to the state reader: a saved project is outside
// input. Nothing may crash or trip a sanitizer, and once a state has been
// written by us, restoring it must give back the same selection and values.
// (The first write may tidy up a crafted block, e.g. duplicate attributes.)
#include "core/PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

namespace
{
VarloAudioProcessor& processor()
{
    // Never destroyed: JUCE's own statics go away first at exit.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new VarloAudioProcessor();
    juce::ignoreUnused (juce);
    return *instance;
}

std::vector<float> valuesOf (VarloAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& p = processor();
    p.setStateInformation (data, (int) size);

    juce::MemoryBlock tidied;
    p.getStateInformation (tidied);
    p.setStateInformation (tidied.getData(), (int) tidied.getSize());

    const auto selection = p.getPresetSelection();
    const auto values = valuesOf (p);

    juce::MemoryBlock written;
    p.getStateInformation (written);
    p.setStateInformation (written.getData(), (int) written.getSize());

    if (p.getPresetSelection() != selection)
    {
        std::fprintf (stderr, "selection changed: {%d, %s} -> {%d, %s}\n", selection.index, selection.name.toRawUTF8(),
                      p.getPresetSelection().index, p.getPresetSelection().name.toRawUTF8());
        std::abort();
    }

    const auto restored = valuesOf (p);
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (std::abs (restored[i] - values[i]) > 1.0e-5f)
        {
            std::fprintf (stderr, "%s changed: %g -> %g\n", p.getParameters()[(int) i]->getName (100).toRawUTF8(),
                          (double) values[i], (double) restored[i]);
            std::abort();
        }
    }

    return 0;
}
