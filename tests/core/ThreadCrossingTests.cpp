#include <gtest/gtest.h>
#include "core/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own message pump on Linux, run by hand where a host would run its loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The plug-in's data that crosses threads, exercised from the threads a host uses.
// Each test checks a result, and scripts/tsan.sh runs them under ThreadSanitizer,
// which reports any access the code leaves unsynchronised.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

void fillSine (juce::AudioBuffer<float>& buffer, double& phase, double freq)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = 0.5f * (float) std::sin (phase);
        phase += 2.0 * juce::MathConstants<double>::pi * freq / kRate;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}
} // namespace

TEST (ThreadCrossing, AnalyserFramesAreReadWholeWhileTheRenderThreadWritesThem)
{
    // A tone at a bin centre: every frame the reader takes shows its peak in that bin.
    VarloAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    const int bin = 46;
    const double freq = bin * kRate / 2048.0;
    std::atomic<bool> stop { false };
    std::atomic<int> frames { 0 }, wrong { 0 };

    std::thread reader ([&] {
        float frame[1024];
        while (! stop.load())
        {
            if (! processor.eq.spectrumTap().takeFrame (frame))
            {
                std::this_thread::yield();
                continue;
            }
            ++frames;
            if (std::max_element (std::begin (frame), std::end (frame)) - std::begin (frame) != bin)
                ++wrong;
        }
    });

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (int b = 0; b < 800; ++b)
    {
        fillSine (buffer, phase, freq);
        processor.processBlock (buffer, midi);
    }
    stop = true;
    reader.join();

    EXPECT_GT (frames.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
}

TEST (ThreadCrossing, ParameterChangesFromTheHostReachTheRenderThread)
{
    // A host thread moves the output gain while the render thread plays; once it stops,
    // the output takes the last value it set.
    VarloAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    auto* gain = processor.apvts.getParameter ("output_gain");
    ASSERT_NE (gain, nullptr);
    std::atomic<bool> stop { false };

    std::thread host ([&] {
        for (int i = 0; ! stop.load(); ++i)
            gain->setValueNotifyingHost ((float) (i % 100) / 100.0f);
        gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));
    });

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (int b = 0; b < 300; ++b)
    {
        fillSine (buffer, phase, 1000.0);
        processor.processBlock (buffer, midi);
    }
    stop = true;
    host.join();

    // Past the gain ramp and the latency: the tone at -6 dB.
    for (int b = 0; b < 40; ++b)
    {
        fillSine (buffer, phase, 1000.0);
        processor.processBlock (buffer, midi);
    }
    EXPECT_NEAR (buffer.getRMSLevel (0, 0, kBlock), 0.5f / std::sqrt (2.0f) * std::pow (10.0f, -6.0f / 20.0f), 0.01f);
}

// Hosts make, prepare and drop plug-in instances on threads of their own, several
// at once when they load a session. Making an instance plans FFT transforms in
// FFTW, whose planner is shared by the whole process; and each instance in a
// plug-in format holds a lease on the spare web view helper, so with all of them
// gone no spare is left or started later.
TEST (ThreadCrossing, InstancesAreMadeAndDroppedOnSeveralHostThreadsAtOnce)
{
    constexpr int threadCount = 8, instancesPerThread = 8;
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < instancesPerThread; ++i)
            {
                juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
                VarloAudioProcessor instance;
                EXPECT_EQ (instance.wrapperType, juce::AudioProcessor::wrapperType_VST3);
                instance.prepareToPlay (kRate, kBlock);
            }
            ++finished;
        });

    // The message thread runs meanwhile, as a host's does.
    const auto pump = [] (const std::function<bool()>& until, int ms) {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! until() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    };
    pump ([&] { return finished.load() == threadCount; }, 60000);

    for (auto& thread : threads)
        thread.join();

    pump ([] { return false; }, VarloWeb::SpareHelper::startDelayMs + 300);
    EXPECT_EQ (VarloWeb::SpareHelper::getSpareProcessId(), -1);
}
