#include <gtest/gtest.h>
#include "core/PluginProcessor.h"

TEST (Processor, ReportsFixedLatencyAfterPrepare)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VarloAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 0);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 4422);
}
