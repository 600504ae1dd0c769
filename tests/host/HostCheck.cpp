// Loads the built bundles the way a host does, through JUCE's VST3 and LV2
// hosting, and checks what a host sees: buses, parameters, bypass, latency,
// audio and a state round trip through the wrapper.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include <X11/Xlib.h>

#include "ExpectedParameters.h"
#include "../ExpectedParameterTable.h"

#include <map>
#include <random>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr int kPluginLatency = 4422;
constexpr const char* kLv2Uri = "https://dorvane.com/plugins/varlo";
// The plug-in starts its spare web view helper this long after its first instance.
constexpr double kSpareDelayMs = 1500.0;
// Waits for what must happen; only a failing run waits this long.
constexpr int generousMs = 60000;

// The plug-in binaries this process has mapped, by path.
juce::StringArray mappedPluginBinaries()
{
    juce::StringArray paths;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
        if (line.endsWith ("/Varlo.so") || line.endsWith ("/libVarlo.so"))
            paths.addIfNotAlreadyThere (line.fromFirstOccurrenceOf ("/", true, false));
    return paths;
}

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    const char* bundle;
};

std::ostream& operator<< (std::ostream& os, const Format& f) { return os << f.name; }

const Format kFormats[] = {
    { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, VARLO_VST3_BUNDLE },
    { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, VARLO_LV2_BUNDLE },
};

class HostCheck : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override { format = GetParam().create(); }

    // Scans the bundle's folder as a host scans its plug-in path: LV2
    // plug-ins are then known by their URI, VST3 ones by their bundle.
    // JUCE's LV2 scan also lists every plug-in of the system's LV2 path,
    // so ours is picked out by its URI there.
    juce::String findIdentifier()
    {
        const auto folder = juce::File (GetParam().bundle).getParentDirectory();
        auto found = format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
        if (isLv2())
            found = juce::StringArray { found.contains (kLv2Uri) ? kLv2Uri : "" };
        if (found.size() != 1 || found[0].isEmpty())
        {
            ADD_FAILURE() << "expected our plug-in in " << folder.getFullPathName() << ", found " << found.joinIntoString (", ");
            return {};
        }
        return found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, findIdentifier());
        if (types.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in type in " << GetParam().bundle << ", found " << types.size();
            return {};
        }

        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], kSampleRate, kBlockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << "could not load " << GetParam().bundle << ": " << error;
        return instance;
    }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // Wrappers pass some news to the host asynchronously (VST3 latency
    // changes, for one), as they would in a host with a running message loop.
    static void deliverMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    struct ChildProcess
    {
        int pid;
        juce::File executable;
    };

    // This process's live children running an executable of the given file name.
    static std::vector<ChildProcess> childProcessesRunning (const juce::String& name)
    {
        std::vector<ChildProcess> found;
        const auto self = juce::String (::getpid());
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // pid (name) state ppid ...: the name may hold spaces, so read after its ")".
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
            if (fields.size() < 2 || fields[1] != self || fields[0] == "Z")
                continue;
            const auto exe = entry.getFile().getChildFile ("exe").getLinkedTarget();
            if (exe.getFileName() == name)
                found.push_back ({ entry.getFile().getFileName().getIntValue(), exe });
        }
        return found;
    }

    static std::vector<ChildProcess> helpersRunning() { return childProcessesRunning ("varlo-webview-helper"); }

    static bool helpersBecome (size_t count, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (helpersRunning().size() != count && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return helpersRunning().size() == count;
    }

    static bool isLv2() { return GetParam().name == std::string ("LV2"); }

    // The plug-in's own parameters: JUCE's LV2 host adds a "Bypass"
    // switch of its own for the LV2 "enabled" port.
    static std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (auto* p : plugin.getParameters())
            if (! (isLv2() && p == plugin.getBypassParameter()))
                result.push_back (p);
        return result;
    }

    static void render (juce::AudioPluginInstance& plugin, int blocks = 2)
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
        }
    }

    // True when every sample is finite and within the given peak.
    static bool isSane (const juce::AudioBuffer<float>& buffer, int numSamples, float peak)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (const auto v = buffer.getSample (ch, i); ! (std::abs (v) <= peak))
                    return false;
        return true;
    }

    // A steady tone in, channel 0 out: `blocks` blocks from where the last call ended.
    std::vector<float> renderTone (juce::AudioPluginInstance& plugin, int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, tone (tonePosition + i));
            plugin.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlockSize);
            tonePosition += kBlockSize;
        }
        return out;
    }

    // The input sample n, at the band I frequency so a boost there is plain to see.
    static float tone (std::int64_t n)
    {
        return n < 0 ? 0.0f : 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * (double) n / kSampleRate);
    }

    // Largest difference between the last `count` samples of `out` (ending at
    // input position `end`) and the input delayed by the plug-in's latency.
    static float distanceFromDryInput (const std::vector<float>& out, std::int64_t end, int count)
    {
        float worst = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const auto at = out.size() - (size_t) count + (size_t) i;
            const auto n = end - (std::int64_t) count + i;
            worst = std::max (worst, std::abs (out[at] - tone (n - kPluginLatency)));
        }
        return worst;
    }

    static float largestStep (const std::vector<float>& out, size_t from, size_t to)
    {
        float step = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            step = std::max (step, std::abs (out[i] - out[i - 1]));
        return step;
    }

    // Counts the plug-in's reports of one parameter's changes to the host.
    struct ChangeCounter : juce::AudioProcessorListener
    {
        ChangeCounter (juce::AudioProcessor& p, juce::AudioProcessorParameter& watched) : processor (p), index (watched.getParameterIndex())
        {
            processor.addListener (this);
        }
        ~ChangeCounter() override { processor.removeListener (this); }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override
        {
            if (i == index)
                ++count;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        const int index;
        std::atomic<int> count { 0 };
    };

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::int64_t tonePosition = 0;
};

// The plug-in's own block inside the state that JUCE's LV2 host saves: the
// Turtle text carries it as a string in JUCE's base64 form ("<size>.<data>").
juce::MemoryBlock pluginBlockFromLv2State (const juce::MemoryBlock& state)
{
    const auto text = state.toString();
    for (int quote = text.indexOfChar ('"'); quote >= 0; quote = text.indexOfChar (quote + 1, '"'))
    {
        const auto end = text.indexOfChar (quote + 1, '"');
        if (end < 0)
            break;
        const auto literal = text.substring (quote + 1, end);
        juce::MemoryBlock block;
        if (literal.containsChar ('.') && literal.upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789")
            && block.fromBase64Encoding (literal) && block.getSize() > 8 && std::memcmp (block.getData(), "VC2!", 4) == 0)
            return block;
        quote = end;
    }
    return {};
}

// Parameter id -> value as the plug-in stored it in its own block.
std::map<juce::String, juce::String> storedValues (const juce::MemoryBlock& block)
{
    std::map<juce::String, juce::String> values;
    if (block.getSize() <= 9)
        return values;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                             (int) block.getSize() - 9));
    if (xml != nullptr)
        for (auto* child : xml->getChildIterator())
            values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");
    return values;
}

// A plug-in block wrapped the way JUCE's VST3 host saves and restores state.
juce::MemoryBlock asVst3HostState (const juce::MemoryBlock& pluginBlock)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginBlock.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::MemoryBlock blockOfText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// How long the random soak and the state fuzz run (test.sh keeps them short).
int scaledByEnvironment (const char* name, int fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {}).getIntValue();
    return value > 0 ? value : fallback;
}
} // namespace

TEST_P (HostCheck, IsFoundUnderItsOwnIdentifier)
{
    const auto identifier = findIdentifier();
    if (isLv2())
        EXPECT_EQ (identifier, kLv2Uri);
    else
        EXPECT_EQ (juce::File (identifier), juce::File (GetParam().bundle));
}

TEST_P (HostCheck, LoadsTheBundleJustBuilt)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // Not a copy installed elsewhere (for LV2, one in ~/.lv2 would win the URI).
    const auto bundle = juce::File (GetParam().bundle);
    const auto artefacts = bundle.getParentDirectory().getParentDirectory();
    const auto mapped = mappedPluginBinaries();
    EXPECT_TRUE (std::any_of (mapped.begin(), mapped.end(), [&] (auto& path) { return juce::File (path).isAChildOf (bundle); }))
        << "nothing mapped from " << bundle.getFullPathName() << ": " << mapped.joinIntoString (", ");
    for (const auto& path : mapped)
        EXPECT_TRUE (juce::File (path).isAChildOf (artefacts)) << path << " is not from this build";
}

TEST_P (HostCheck, LoadsWithItsNameAndStereoBuses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Varlo");
    EXPECT_EQ (plugin->getPluginDescription().manufacturerName, "Dorvane");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (mono));
}

TEST_P (HostCheck, ShowsAllParametersWithNamesAndDefaults)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    auto expected = expectedParameters();
    auto params = ownParameters (*plugin);
    ASSERT_EQ (params.size(), expected.size());

    // VST3 keeps the plug-in's order; JUCE's LV2 host lists them by name.
    if (isLv2())
    {
        std::sort (expected.begin(), expected.end(), [] (auto& a, auto& b) { return std::strcmp (a.name, b.name) < 0; });
        std::sort (params.begin(), params.end(), [] (auto* a, auto* b) { return a->getName (100) < b->getName (100); });
    }

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        auto* p = params[i];
        const auto normalisedDefault = isLv2() ? expected[i].linearDefault : expected[i].normalisedDefault;
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_NEAR (p->getDefaultValue(), normalisedDefault, 1.0e-4f);
        EXPECT_NEAR (p->getValue(), normalisedDefault, 1.0e-4f);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST_P (HostCheck, HostBypassSwitchesTheBypassParameter)
{
    if (isLv2())
        GTEST_SKIP() << "an LV2 host's bypass is its own (the enabled port): TheLv2HostsBypassLeavesTheBypassParameterAlone";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    auto* ownBypass = findParameter (*plugin, "bypass");
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (ownBypass, nullptr);
    ASSERT_NE (hostBypass, nullptr);
    if (! isLv2())
        EXPECT_EQ (hostBypass, ownBypass);

    plugin->prepareToPlay (kSampleRate, kBlockSize);
    for (const float state : { 1.0f, 0.0f })
    {
        hostBypass->setValueNotifyingHost (state);
        render (*plugin);
        deliverMessages();
        EXPECT_EQ (ownBypass->getValue(), state);
        EXPECT_EQ (plugin->getLatencySamples(), kPluginLatency);
    }
    plugin->releaseResources();
}

TEST_P (HostCheck, BypassSetAsAParameterHoldsAndIsReportedOnce)
{
    // As the page, automation or a preset sets it: the plug-in's own "bypass"
    // stays as set over many blocks, the audio is the input at the plug-in's
    // latency, and nothing is reported back that did not change.
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* ownBypass = findParameter (*plugin, "bypass");
    auto* gain = findParameter (*plugin, "band1_gain");
    ASSERT_NE (ownBypass, nullptr);
    ASSERT_NE (gain, nullptr);

    plugin->prepareToPlay (kSampleRate, kBlockSize);
    gain->setValueNotifyingHost (1.0f);
    renderTone (*plugin, 40);
    deliverMessages();

    for (const float state : { 1.0f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (state);
        ownBypass->setValueNotifyingHost (state);
        renderTone (*plugin, 4);
        deliverMessages();
        ChangeCounter reports (*plugin, *ownBypass);
        std::vector<float> out;
        for (int second = 0; second < 2; ++second)
        {
            out = renderTone (*plugin, (int) kSampleRate / kBlockSize);
            deliverMessages();
            EXPECT_EQ (ownBypass->getValue(), state);
        }
        EXPECT_EQ (reports.count.load(), 0) << "reports of an unchanged bypass";
        const auto distance = distanceFromDryInput (out, tonePosition, 4096);
        if (state > 0.5f)
            EXPECT_LT (distance, 1.0e-5f) << "bypassed, the output is the input at the plug-in's latency";
        else
            EXPECT_GT (distance, 0.1f) << "not bypassed, band I's boost is heard";
    }
    EXPECT_EQ (plugin->getLatencySamples(), kPluginLatency);
    plugin->releaseResources();
}

TEST_P (HostCheck, ABypassRestoredWithTheStateHolds)
{
    juce::MemoryBlock saved;
    {
        auto source = load();
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (kSampleRate, kBlockSize);
        findParameter (*source, "band1_gain")->setValueNotifyingHost (1.0f);
        findParameter (*source, "bypass")->setValueNotifyingHost (1.0f);
        render (*source);
        source->getStateInformation (saved);
        source->releaseResources();
    }

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* ownBypass = findParameter (*plugin, "bypass");
    plugin->prepareToPlay (kSampleRate, kBlockSize);
    renderTone (*plugin, 4);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    std::vector<float> out;
    for (int second = 0; second < 2; ++second)
    {
        out = renderTone (*plugin, (int) kSampleRate / kBlockSize);
        deliverMessages();
        EXPECT_EQ (ownBypass->getValue(), 1.0f);
    }
    EXPECT_LT (distanceFromDryInput (out, tonePosition, 4096), 1.0e-5f);
    plugin->releaseResources();
}

TEST_P (HostCheck, TheLv2HostsBypassLeavesTheBypassParameterAlone)
{
    // An LV2 host's own bypass (the "enabled" port, which JUCE's LV2 host shows
    // as a bypass switch of its own) bypasses the audio at the same latency
    // and without a click, and never writes the plug-in's "bypass".
    if (! isLv2())
        GTEST_SKIP() << "VST3 hosts switch the plug-in's bypass parameter itself";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* ownBypass = findParameter (*plugin, "bypass");
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (ownBypass, nullptr);
    ASSERT_NE (hostBypass, nullptr);
    ASSERT_NE (hostBypass, ownBypass);

    plugin->prepareToPlay (kSampleRate, kBlockSize);
    findParameter (*plugin, "band1_gain")->setValueNotifyingHost (1.0f);
    const auto before = renderTone (*plugin, 60);
    deliverMessages();
    const auto steadyStep = largestStep (before, before.size() - 8192, before.size());
    ASSERT_GT (distanceFromDryInput (before, tonePosition, 4096), 0.1f) << "band I's boost is heard";

    ChangeCounter reports (*plugin, *ownBypass);
    for (const float state : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (state);
        hostBypass->setValueNotifyingHost (state);
        const auto out = renderTone (*plugin, 60);
        deliverMessages();
        EXPECT_EQ (ownBypass->getValue(), 0.0f);
        EXPECT_EQ (plugin->getLatencySamples(), kPluginLatency);
        // The way over: no step larger than the tone's own, boosted or not.
        EXPECT_LE (largestStep (out, 0, out.size()), 1.25f * steadyStep);
        if (state > 0.5f)
            EXPECT_LT (distanceFromDryInput (out, tonePosition, 4096), 1.0e-5f);
        else
            EXPECT_GT (distanceFromDryInput (out, tonePosition, 4096), 0.1f);
    }
    EXPECT_EQ (reports.count.load(), 0) << "the host's bypass was reported as the plug-in's";
    plugin->releaseResources();
}

TEST_P (HostCheck, ReportsTheFixedLatencyOncePreparedAndRendersSilenceAsSilence)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (kSampleRate, kBlockSize);
    render (*plugin, 4);
    deliverMessages();
    EXPECT_EQ (plugin->getLatencySamples(), kPluginLatency);

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    plugin->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f);

    plugin->releaseResources();
}

TEST_P (HostCheck, StateRoundTripsThroughTheWrapper)
{
    const std::pair<const char*, float> changes[] = {
        { "band1_gain", 0.75f },
        { "phase_mode", 1.0f },
        { "oversampling", 0.4f },
        { "ui_size", 0.0f },
        { "hpf_on", 1.0f },
    };

    juce::MemoryBlock saved;
    std::vector<float> values;
    {
        auto source = load();
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (kSampleRate, kBlockSize);
        for (const auto& [name, value] : changes)
        {
            auto* p = findParameter (*source, name);
            ASSERT_NE (p, nullptr) << name;
            p->setValueNotifyingHost (value);
        }
        render (*source); // parameter changes reach the plug-in with the audio
        source->getStateInformation (saved);
        for (auto* p : source->getParameters())
            values.push_back (p->getValue());
        source->releaseResources();
    }
    ASSERT_GT (saved.getSize(), 0u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (kSampleRate, kBlockSize);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    render (*restored);

    const auto params = restored->getParameters();
    ASSERT_EQ ((size_t) params.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (params[(int) i]->getValue(), values[i], 1.0e-4f) << params[(int) i]->getName (100);

    for (const auto& [name, value] : changes)
        EXPECT_NEAR (findParameter (*restored, name)->getValue(), value, 0.01f) << name;

    restored->releaseResources();
}

// Opens the editor through the wrapper as a host does. Needs an X display (the
// web view's helper shows the page in a real window), so it runs only where one
// exists: tests/host/run-editor-check.sh provides one with Xvfb.
TEST_P (HostCheck, OpensItsWebViewEditorWithTheHelperFromItsBundle)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    // Hosts own X error handling; Xvfb runs no window manager, so JUCE's
    // window-manager look-ups fail harmlessly.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // A host's scan makes an instance, asks it a few things and drops it: no
    // helper is started for that. The spare's delay is the behaviour here, so
    // the check judges an instance dropped within it; on a machine so busy that
    // making and dropping it took longer, the run proves nothing either way.
    {
        const auto made = juce::Time::getMillisecondCounterHiRes();
        auto scanned = load();
        ASSERT_NE (scanned, nullptr);
        bool started = false;
        double droppedAfterMs = 0.0;
        for (int i = 0; i < 50; ++i)
        {
            if (i == 6)
            {
                scanned.reset();
                droppedAfterMs = juce::Time::getMillisecondCounterHiRes() - made;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            started = started || ! helpersRunning().empty();
        }
        if (droppedAfterMs < kSpareDelayMs)
            EXPECT_FALSE (started) << "a plug-in made and dropped at once started a helper";
        else
            std::cout << "[ note ] the scanned instance lived " << droppedAfterMs << " ms: no verdict on the spare's delay" << std::endl;
    }

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // The editor keeps its size in the user's settings folder: use a fresh one
    // (only now: the LV2 host finds plug-ins under HOME too).
    const auto home = juce::File::createTempFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const juce::String previousHome = std::getenv ("HOME");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto fromTheBundle = [] (const ChildProcess& helper) { return helper.executable.isAChildOf (juce::File (GetParam().bundle)); };

    {
        plugin->prepareToPlay (kSampleRate, kBlockSize);
        ASSERT_TRUE (plugin->hasEditor());

        // A moment after the plug-in was made, a helper waits for its editor:
        // the one installed beside the plug-in's binary.
        ASSERT_TRUE (helpersBecome (1, generousMs)) << "no spare helper was started";
        const auto spare = helpersRunning()[0];
        EXPECT_TRUE (fromTheBundle (spare)) << spare.executable.getFullPathName();

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);

        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 943);

        // The editor took the spare; the next one is ready for another editor.
        ASSERT_TRUE (helpersBecome (2, generousMs)) << "the editor's helper and a new spare should be running";
        const auto helpers = helpersRunning();
        EXPECT_TRUE (std::any_of (helpers.begin(), helpers.end(), [&] (auto& h) { return h.pid == spare.pid; }))
            << "the editor did not take the spare helper";
        EXPECT_TRUE (std::all_of (helpers.begin(), helpers.end(), fromTheBundle));

        editor.reset();
        ASSERT_TRUE (helpersBecome (1, generousMs)) << "the editor's helper outlived the editor";
        EXPECT_NE (helpersRunning()[0].pid, spare.pid);
        plugin->releaseResources();
    }

    plugin.reset();
    EXPECT_TRUE (helpersBecome (0, generousMs)) << "the spare helper outlived the plug-in";

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

TEST_P (HostCheck, EveryChoiceSelectedByNameReachesThePluginAsThatChoice)
{
    // A host that offers a choice's scale points as a menu sends the value of the point
    // picked by name; the plug-in must store that very choice.
    if (! isLv2())
        GTEST_SKIP() << "VST3 hosts name choices through the plug-in itself";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kSampleRate, kBlockSize);

    std::vector<const expected::Parameter*> choices;
    size_t most = 0;
    for (const auto& row : expected::parameterTable())
        if (row.kind == expected::Kind::Choice)
        {
            choices.push_back (&row);
            most = std::max (most, row.choices.size());
        }
    ASSERT_GE (choices.size(), 14u);

    for (size_t index = 0; index < most; ++index)
    {
        for (const auto* row : choices)
        {
            auto* p = findParameter (*plugin, row->id);
            ASSERT_NE (p, nullptr) << row->id;
            const auto& name = row->choices[std::min (index, row->choices.size() - 1)];
            p->setValueNotifyingHost (p->getValueForText (name));
            EXPECT_EQ (p->getText (p->getValue(), 100), juce::String (name)) << row->id;
        }
        render (*plugin);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto stored = storedValues (pluginBlockFromLv2State (state));
        ASSERT_FALSE (stored.empty());

        for (const auto* row : choices)
        {
            const auto want = (int) std::min (index, row->choices.size() - 1);
            ASSERT_EQ (stored.count (row->id), 1u) << row->id;
            EXPECT_EQ (stored.at (row->id).getIntValue(), want) << row->id << " selected as " << row->choices[(size_t) want];
        }
    }
    plugin->releaseResources();
}

TEST_P (HostCheck, SoaksUnderRandomAutomationBlockSizesAndRates)
{
    // Random parameter changes before every block, host blocks of 1 to 4096 samples and
    // a new rate now and then: the output stays finite and bounded, the latency fixed.
    if (isLv2())
        GTEST_SKIP() << "the soak runs through the VST3 wrapper";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto params = ownParameters (*plugin);
    std::mt19937 rng ((unsigned) scaledByEnvironment ("VARLO_HOST_SOAK_SEED", 1));
    const int milliseconds = scaledByEnvironment ("VARLO_HOST_SOAK_MS", 1500);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    constexpr int maxBlock = 4096;
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;

    for (const double rate : { 44100.0, 96000.0, 48000.0, 88200.0 })
    {
        plugin->prepareToPlay (rate, maxBlock);
        double phase = 0.0;
        for (int done = 0; done < (int) (rate * milliseconds / 1000.0);)
        {
            const auto kind = rng() % 4;
            const int n = kind == 0   ? 1 + (int) (rng() % 64)
                          : kind == 1 ? 1 << (rng() % 13)
                                      : 1 + (int) (rng() % maxBlock);
            for (int changes = (int) (rng() % 4); --changes >= 0;)
                params[rng() % params.size()]->setValueNotifyingHost (unit (rng));

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            for (int i = 0; i < n; ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / rate;
                const auto tone = 0.3f * (float) std::sin (phase);
                block.setSample (0, i, tone + 0.1f * (unit (rng) - 0.5f));
                block.setSample (1, i, tone - 0.1f * (unit (rng) - 0.5f));
            }
            plugin->processBlock (block, midi);
            ASSERT_TRUE (isSane (block, n, 100.0f)) << "at " << rate << " Hz, block of " << n << " after " << done;
            done += n;
        }
        deliverMessages();
        EXPECT_EQ (plugin->getLatencySamples(), kPluginLatency) << rate;
        plugin->releaseResources();
    }
}

TEST_P (HostCheck, StateFuzzNeverHangsCrashesOrBloatsTheNextSave)
{
    // Hostile and mangled plug-in blocks through the VST3 wrapper's own restore, among
    // them the shapes that once hung the XML parser or made every later save crawl:
    // each is read or refused, audio goes on, and the next save stays small.
    if (isLv2())
        GTEST_SKIP() << "the fuzz runs through the VST3 wrapper";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kSampleRate, kBlockSize);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto head = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (head, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()));
    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    const std::string good (static_cast<const char*> (component.getData()) + 8, textLength);
    const auto rootEnd = good.find ('>', good.find ("<PARAMETERS")) + 1;
    ASSERT_NE (rootEnd, std::string::npos);
    const auto rootOpen = good.substr (0, rootEnd), children = good.substr (rootEnd);

    std::vector<std::string> texts {
        rootOpen + "<?pi x?>text</PARAMETERS>",
        rootOpen + "<PARAM id=\"band1_gain\" value=\"1\"/><?pi x?>text" + children,
        [&] { std::string a; for (int i = 0; i < 60000; ++i) a += " a" + std::to_string (i) + "=\"1\""; return rootOpen.substr (0, rootEnd - 1) + a + ">" + children; }(),
        rootOpen + juce::String::repeatedString ("<a>", 100000).toStdString(),
        [&] { std::string c; for (int i = 0; i < 5000; ++i) c += "<PARAM id=\"old_" + std::to_string (i) + "\" value=\"1\"/>"; return rootOpen + c + children; }(),
    };
    const char* snippets[] = { "<?pi x?>text", "<a>", "</a>", "<!DOCTYPE x [<!ENTITY e \"1\">]>", "&e;", "\"", "<![CDATA[",
                               "<!--", "\xf9", "\xe2\x82", " x=\"1\"", "/>", "<PARAM id=\"phase_mode\" value=\"9\"/>" };
    std::mt19937 rng (7);
    for (int i = scaledByEnvironment ("VARLO_HOST_FUZZ_CASES", 300); --i >= 0;)
    {
        auto text = good;
        for (int edits = 1 + (int) (rng() % 4); --edits >= 0;)
        {
            const auto at = (size_t) rng() % (text.size() + 1);
            switch (rng() % 4)
            {
                case 0: text.insert (at, snippets[rng() % std::size (snippets)]); break;
                case 1: text.erase (at, (size_t) rng() % 16); break;
                case 2:
                    if (at < text.size())
                        text[at] = (char) (rng() % 256);
                    break;
                default: text = text.substr (0, at); break;
            }
        }
        texts.push_back (std::move (text));
    }

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto state = asVst3HostState (blockOfText (texts[i]));
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (isSane (buffer, kBlockSize, 100.0f)) << "case " << i;

        juce::MemoryBlock next;
        plugin->getStateInformation (next);
        ASSERT_LT (next.getSize(), 2 * saved.getSize() + 400000u) << "case " << i;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostCheck, ::testing::ValuesIn (kFormats),
                          [] (const auto& info) { return std::string (info.param.name); });

int main (int argc, char** argv)
{
    // JUCE's LV2 hosting always reads ~/.lv2 first, where ./run.sh installs a
    // copy that would shadow the bundle just built: this check runs with a home
    // of its own, so it sees the fresh build and the system's plug-ins only.
    const auto home = juce::File::createTempFile ("varlo-host-check-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
