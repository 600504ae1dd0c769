// Loads the built bundles the way a host does, through JUCE's VST3 and LV2
// hosting, and checks what a host sees: buses, parameters, bypass, latency,
// audio and a state round trip through the wrapper.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <X11/Xlib.h>

#include "ExpectedParameters.h"

namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 256;
    constexpr int kPluginLatency = 4422;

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
        juce::String findIdentifier()
        {
            const auto folder = juce::File (GetParam().bundle).getParentDirectory();
            const auto found = format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
            if (found.size() != 1)
            {
                ADD_FAILURE() << "expected one plug-in in " << folder.getFullPathName() << ", found " << found.size();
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

        // Executables of this process's live children with the given file name.
        static std::vector<juce::File> childProcessesRunning (const juce::String& name)
        {
            std::vector<juce::File> found;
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
                    found.push_back (exe);
            }
            return found;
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

        std::unique_ptr<juce::AudioPluginFormat> format;
    };
} // namespace

TEST_P (HostCheck, IsFoundUnderItsOwnIdentifier)
{
    const auto identifier = findIdentifier();
    if (isLv2())
        EXPECT_EQ (identifier, "https://dorvane.com/plugins/varlo");
    else
        EXPECT_EQ (juce::File (identifier), juce::File (GetParam().bundle));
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
        { "band1_gain", 0.75f }, { "phase_mode", 1.0f }, { "oversampling", 0.4f }, { "ui_size", 0.0f }, { "hpf_on", 1.0f },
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

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // The editor keeps its size in the user's settings folder: use a fresh one
    // (only now: the LV2 host finds plug-ins under HOME too).
    const auto home = juce::File::createTempFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const juce::String previousHome = std::getenv ("HOME");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        plugin->prepareToPlay (kSampleRate, kBlockSize);
        ASSERT_TRUE (plugin->hasEditor());

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);

        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 943);

        // The page runs in the helper installed beside the plug-in's binary.
        const auto helpers = childProcessesRunning ("varlo-webview-helper");
        ASSERT_EQ (helpers.size(), 1u) << "the editor's web view helper is not running";
        EXPECT_TRUE (helpers[0].isAChildOf (juce::File (GetParam().bundle))) << helpers[0].getFullPathName();

        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_TRUE (childProcessesRunning ("varlo-webview-helper").empty()) << "the helper outlived the editor";
        plugin->releaseResources();
    }

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostCheck, ::testing::ValuesIn (kFormats),
                          [] (const auto& info) { return std::string (info.param.name); });

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
