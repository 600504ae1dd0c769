/*
 * Tests what the processor tells the host and how it behaves around processing: name, buses,
 * program handling, bypass, accepted layouts and reported latency. It also checks how blocks with
 * no samples or no channels are handled, that channels past the stereo pair pass unchanged, and on
 * Intel that the caller's floating-point mode is restored. The anonymous-namespace helpers make
 * repeatable noise and compare a single channel exactly.
 */
#include <gtest/gtest.h>
#include "StateBlocks.h"
#include "../dsp/EqDspProbe.h"

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

namespace
{
juce::AudioBuffer<float> noise (int channels, int samples)
{
    // A fixed seed makes every call produce the same samples, which lie in [-1, 1).
    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares exactly, without tolerance, so a channel counts as the same only when it is bit for
    // bit unchanged.
    return std::equal (a.getReadPointer (channel), a.getReadPointer (channel) + a.getNumSamples(),
                       b.getReadPointer (channel));
}
} // namespace

TEST (Processor, DescribesItselfToTheHost)
{
    VarloAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Varlo");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST (Processor, HasOneNamelessProgramThatNeverChanges)
{
    VarloAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Covers out-of-range indices (-1, 1, 7) as well as 0: none may change the program or give it
    // a name.
    for (int index : { -1, 0, 1, 7 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), juce::String());
    }
}

TEST (Processor, BypassParameterIsTheBypassSwitch)
{
    VarloAudioProcessor processor;
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, processor.apvts.getParameter ("bypass"));

    // The host's bypass parameter must be the same object as the "bypass" switch, so writes
    // through it show up in the raw value.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("bypass")->load(), 1.0f);
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("bypass")->load(), 0.0f);
}

TEST (Processor, AcceptsOnlyStereoInAndStereoOut)
{
    using Set = juce::AudioChannelSet;
    const auto layout = [] (juce::Array<Set> ins, juce::Array<Set> outs) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses = ins;
        l.outputBuses = outs;
        return l;
    };

    const struct
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    } cases[] = {
        { "stereo in, stereo out", layout ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono in, stereo out", layout ({ Set::mono() }, { Set::stereo() }), false },
        { "stereo in, mono out", layout ({ Set::stereo() }, { Set::mono() }), false },
        { "mono in, mono out", layout ({ Set::mono() }, { Set::mono() }), false },
        { "no input bus", layout ({}, { Set::stereo() }), false },
        { "no output bus", layout ({ Set::stereo() }, {}), false },
        { "disabled input", layout ({ Set::disabled() }, { Set::stereo() }), false },
        { "disabled output", layout ({ Set::stereo() }, { Set::disabled() }), false },
        { "5.1 in and out", layout ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "discrete 2 channels", layout ({ Set::discreteChannels (2) }, { Set::discreteChannels (2) }), false },
    };

    VarloAudioProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (Processor, ReportsNoLatencyBeforePrepareAndTheFixedLatencyAfter)
{
    for (int phaseMode = 0; phaseMode < 3; ++phaseMode)
    {
        for (int oversampling = 0; oversampling < 6; ++oversampling)
        {
            SCOPED_TRACE (testing::Message() << "phase mode " << phaseMode << ", oversampling " << oversampling);
            VarloAudioProcessor processor;
            StateBlocks::setValue (processor, "phase_mode", (float) phaseMode);
            StateBlocks::setValue (processor, "oversampling", (float) oversampling);
            // Latency is 0 until prepareToPlay runs.
            EXPECT_EQ (processor.getLatencySamples(), 0);

            // Alternates between 44100 and 96000 by parity, and the block size cycles through 64,
            // 128 and 256. The rate and block size vary this way to show that the reported latency
            // does not depend on them.
            const double rate = (phaseMode + oversampling) % 2 == 0 ? 44100.0 : 96000.0;
            processor.prepareToPlay (rate, 64 << (oversampling % 3));
            EXPECT_EQ (processor.getLatencySamples(), 4422);

            // Releasing resources leaves the reported latency at the prepared value.
            processor.releaseResources();
            EXPECT_EQ (processor.getLatencySamples(), 4422);
        }
    }
}

TEST (Processor, LatencyStaysFixedAcrossPreparesAndOddHostValues)
{
    VarloAudioProcessor processor;
    const struct
    {
        double rate;
        int block;
    } prepares[] = { { 44100.0, 512 }, { 192000.0, 4096 }, { 0.0, 0 }, { -1.0, -5 }, { 22050.0, 1 } };
    for (const auto& p : prepares)
    {
        processor.prepareToPlay (p.rate, p.block);
        EXPECT_EQ (processor.getLatencySamples(), 4422) << p.rate << " Hz, " << p.block;
    }
}

// Blocks without samples or without channels are left as they are (and produce
// no MIDI), yet still take the latest parameters.
TEST (Processor, EmptyBlocksStillTakeTheLatestParameters)
{
    VarloAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noSamples (2, 0);

    processor.processBlock (noSamples, midi);
    EXPECT_EQ (noSamples.getNumSamples(), 0);
    // Even a block with no samples must read the parameters into the engine.
    ASSERT_TRUE (probe (processor.eq).parametersRead());

    // A small move goes straight into the engine's settings...
    StateBlocks::setValue (processor, "band1_gain", 1.0f);
    processor.processBlock (noSamples, midi);
    EXPECT_EQ (probe (processor.eq).targetSettings().bands[0].gain, 1.0f);

    // ...a switch is held for its fade, and it is the newest value that is held.
    StateBlocks::setValue (processor, "type", 4.0f);
    processor.processBlock (noSamples, midi);
    StateBlocks::setValue (processor, "type", 5.0f);
    juce::AudioBuffer<float> noChannels (0, 256);
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (noChannels.getNumChannels(), 0);
    EXPECT_TRUE (probe (processor.eq).hasPending());
    EXPECT_EQ (probe (processor.eq).pendingSettings().type, ConsoleType::api);
    EXPECT_EQ (probe (processor.eq).targetSettings().type, ConsoleType::digital);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (Processor, ChannelsBeyondTheStereoPairPassUntouched)
{
    VarloAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    // The third channel lies outside the stereo pair, so it must come out bit for bit as it went
    // in.
    auto buffer = noise (3, 256);
    const auto original = buffer;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (sameSamples (buffer, original, 2));
}

#if JUCE_INTEL
// The denormal switch must not leak into the host's thread.
TEST (Processor, RestoresTheCallersFloatingPointMode)
{
    VarloAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    const auto before = _mm_getcsr();
    // The mask covers the flush-to-zero and denormals-are-zero bits of MXCSR. Clearing them gives
    // a caller mode that any processing mode which sets them would disturb.
    constexpr unsigned flushToZeroAndDenormalsAreZero = 0x8040;
    _mm_setcsr (before & ~flushToZeroAndDenormalsAreZero);
    const auto callerMode = _mm_getcsr();

    juce::AudioBuffer<float> empty (2, 0);
    // Checks both the early path for an empty block and the full processing path below.
    processor.processBlock (empty, midi);
    EXPECT_EQ (_mm_getcsr(), callerMode);

    auto audio = noise (2, 256);
    processor.processBlock (audio, midi);
    EXPECT_EQ (_mm_getcsr(), callerMode);

    // Puts back the mode found at the start so later tests on this thread run unaffected.
    _mm_setcsr (before);
}
#endif
