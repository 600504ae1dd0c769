#include "EditorSession.h"

#include "editor/ParamRelays.h"
#include "editor/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ParamRelays;
using VarloTest::EditorSession;

namespace
{
const char* stateGetter (RelayKind kind)
{
    switch (kind)
    {
        case RelayKind::toggle: return "getToggleState";
        case RelayKind::comboBox: return "getComboBoxState";
        case RelayKind::slider: break;
    }
    return "getSliderState";
}

/** The page's view of one relay: scaled value, toggle state or choice index. */
juce::String relayValueExpression (const ParamRelay& relay)
{
    const juce::String state = "window.Juce." + juce::String (stateGetter (relay.kind)) + "('" + relay.paramId + "')";

    switch (relay.kind)
    {
        case RelayKind::toggle: return state + ".getValue()";
        case RelayKind::comboBox: return state + ".getChoiceIndex()";
        case RelayKind::slider: break;
    }
    return state + ".getScaledValue()";
}

/** The host's value in the units the page shows for that relay kind. */
double hostValue (EditorSession& s, const ParamRelay& relay)
{
    const auto plain = s.plainValue (relay.paramId);
    return relay.kind == RelayKind::toggle ? (plain >= 0.5f ? 1.0 : 0.0) : static_cast<double> (plain);
}

/** The names of every file in a folder, hidden ones included, sorted. */
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (EditorEndToEnd, PageLoadsAndReportsReady)
{
    auto& s = EditorSession::get();
    ASSERT_NE (s.editor().getWebView(), nullptr);
    EXPECT_GT (s.editor().getWebView()->getHelperProcessId(), 0) << "the helper runs";

    ASSERT_TRUE (s.waitForReadyPage()) << "the editor never saw the page report ready";
    // The real embedded page, with its fonts served by the resource provider.
    EXPECT_TRUE (s.pageBecomesTrue ("document.getElementById('analyzer') !== null"));
    EXPECT_TRUE (s.pageBecomesTrue ("document.fonts.check('600 13px Rajdhani')"));
    // The host rate reached the page once it was ready.
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloTest.getFs()", "48000"));
}

TEST (EditorEndToEnd, SampleRateChangesReachThePage)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());

    s.prepareAgain (96000.0);
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloTest.getFs()", "96000"));
    s.prepareAgain();
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloTest.getFs()", "48000"));
}

TEST (EditorEndToEnd, EveryRelayInitialisesOnThePage)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());
    const auto& relays = s.editor().getParamRelays();
    ASSERT_EQ (relays.size(), 56u);

    // Each relay's state asks the host for its value; count the answers.
    juce::StringArray names;
    for (const auto& relay : relays)
        names.add ("['" + relay.paramId + "','" + stateGetter (relay.kind) + "']");

    s.evaluate ("window.__e2eRelays = {};"
                "for (const [name, getter] of ["
                + names.joinIntoString (",") + "]) {"
                                               "  const state = window.Juce[getter](name);"
                                               "  state.valueChangedEvent.addListener(() => { window.__e2eRelays[name] = true; });"
                                               "  window.__JUCE__.backend.emitEvent(state.identifier, { eventType: 'requestInitialUpdate' });"
                                               "}");

    EXPECT_TRUE (s.pageValueBecomes ("Object.keys(window.__e2eRelays).length", "56"))
        << "answered: " << juce::JSON::toString (s.pageValue ("Object.keys(window.__e2eRelays)"), true);

    for (const auto& relay : relays)
    {
        const auto pageValue = static_cast<double> (s.pageValue (relayValueExpression (relay)));
        EXPECT_NEAR (pageValue, hostValue (s, relay), 1e-3 * std::max (1.0, std::abs (hostValue (s, relay)))) << relay.paramId;
    }
}

TEST (EditorEndToEnd, ParameterChangesArriveInEachDirection)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());

    // Host to page: a slider, a toggle and a choice.
    s.setPlainValue ("band2_gain", 4.5f);
    s.setPlainValue ("lpf_on", 1.0f);
    s.setPlainValue ("phase_mode", 2.0f);
    EXPECT_TRUE (s.pageValueBecomes ("window.Juce.getSliderState('band2_gain').getScaledValue()", "4.5"));
    EXPECT_TRUE (s.pageValueBecomes ("window.Juce.getToggleState('lpf_on').getValue()", "true"));
    EXPECT_TRUE (s.pageValueBecomes ("window.Juce.getComboBoxState('phase_mode').getChoiceIndex()", "2"));

    // Page to host, through the frontend library as the page's controls use it.
    s.evaluate ("window.Juce.getSliderState('band3_q').setNormalisedValue((4.0 - 0.3) / 9.7);"
                "window.Juce.getToggleState('delta').setValue(true);"
                "window.Juce.getComboBoxState('oversampling').setChoiceIndex(3);");
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return std::abs (s.plainValue ("band3_q") - 4.0f) < 0.006f; })) << s.plainValue ("band3_q");
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return s.plainValue ("delta") > 0.5f; }));
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return s.plainValue ("oversampling") == 3.0f; }));

    // Back to the defaults for the cases after this one.
    for (const auto* id : { "band2_gain", "lpf_on", "phase_mode", "band3_q", "delta", "oversampling" })
    {
        auto* p = s.processor().apvts.getParameter (id);
        p->setValueNotifyingHost (p->getDefaultValue());
    }
}

TEST (EditorEndToEnd, SpectrumFramesArrive)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());

    // With no audio since preparation the page gets silence, -120 everywhere.
    s.prepareAgain();
    EXPECT_TRUE (s.pageBecomesTrue ("window.__VarloRealSpectrum && window.__VarloRealSpectrum.length === 56"
                                    " && window.__VarloRealSpectrum.every(v => v === -120)"));

    // A 1 kHz tone at -6 dBFS: the level nearest 1 kHz stands out of the floor.
    const auto tone = [] (int n) { return 0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / EditorSession::kSampleRate)); };
    s.render (EditorSession::kSampleRate / 2, tone);

    const auto framesBefore = static_cast<int> (s.pageValue ("window.__VarloWebView.spectrumFrames"));
    EXPECT_TRUE (s.pageBecomesTrue ("window.__VarloWebView.spectrumFrames > " + juce::String (framesBefore + 5)));

    const int toneLevel = static_cast<int> (std::lround (55.0 * std::log10 (1000.0 / 20.0) / 3.0));
    EXPECT_TRUE (s.pageBecomesTrue ("window.__VarloRealSpectrum[" + juce::String (toneLevel) + "] > -30"))
        << juce::JSON::toString (s.pageValue ("window.__VarloRealSpectrum"), true);
    EXPECT_TRUE (s.pageBecomesTrue ("window.__VarloRealSpectrum[" + juce::String (toneLevel) + "] - window.__VarloRealSpectrum[5] > 40"));
    EXPECT_TRUE (s.pageBecomesTrue ("window.__VarloRealSpectrum.every(v => typeof v === 'number' && isFinite(v) && v >= -120 && v <= 12)"));
}

TEST (EditorEndToEnd, UserPresetIsSavedAndListedThroughThePage)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());

    // Other cases may have left presets of their own: the save must add exactly
    // its one file, with no temporary file left beside it.
    const auto presets = PresetStore::getPresetsDir();
    const auto savedFile = presets.getChildFile ("E2E Warm Bus.json");
    savedFile.deleteFile();
    auto expectedFiles = filesIn (presets);
    expectedFiles.add (savedFile.getFileName());
    expectedFiles.sort (false);

    s.evaluate ("window.__e2ePreset = null;"
                "(async () => {"
                "  const save = window.Juce.getNativeFunction('saveUserPreset');"
                "  const list = window.Juce.getNativeFunction('listUserPresets');"
                "  const saved = await save('E2E Warm Bus', 'tester', 'Mix', JSON.stringify({ type: 'NEVE', agcOn: false }));"
                "  const listed = JSON.parse(await list());"
                "  window.__e2ePreset = { saved, listed };"
                "})();");

    ASSERT_TRUE (s.pageBecomesTrue ("window.__e2ePreset !== null"));
    EXPECT_EQ (juce::JSON::toString (s.pageValue ("window.__e2ePreset.saved"), true), "true");
    EXPECT_TRUE (s.pageBecomesTrue ("window.__e2ePreset.listed.some(p => p.name === 'E2E Warm Bus'"
                                    " && p.author === 'tester' && p.category === 'Mix' && p.snap.type === 'NEVE')"))
        << juce::JSON::toString (s.pageValue ("window.__e2ePreset"), true);

    // It is a file in the Presets folder of this run's home, beside the settings file.
    EXPECT_TRUE (presets.isAChildOf (s.home()));
    EXPECT_EQ (presets.getParentDirectory(), PluginEditorWebView::getEditorSettingsFile().getParentDirectory());
    EXPECT_EQ (filesIn (presets), expectedFiles);
}

TEST (EditorEndToEnd, NavigationAwayFromThePageIsRefused)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());
    const auto root = PluginEditorWebView::WebViewBrowser::getResourceProviderRoot();

    s.evaluate ("window.__e2eStay = 1;");
    for (const auto& target : { juce::String ("about:blank"), root + "varlo-webview.html", juce::String ("https://dorvane.com/") })
        s.evaluate ("location.href = " + juce::JSON::toString (target) + ";");
    EditorSession::pumpUntil ([] { return false; }, 500);

    // Still the same document: the marker set on it survives.
    EXPECT_TRUE (s.pageValueBecomes ("location.href", juce::JSON::toString (root)));
    EXPECT_TRUE (s.pageValueBecomes ("window.__e2eStay", "1"));
    EXPECT_TRUE (s.editor().getPageFeed().isPageReady());
}

TEST (EditorEndToEnd, ANotReadyPageIsNoticedAndItsRelaysHealed)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());

    // The page claims it is not ready and that none of its relays holds a value;
    // every resend shows as a new value event on a relay state.
    s.evaluate ("window.__e2eSavedCount = window.__VarloRelaysInitialised;"
                "window.__e2eHealPolls = 0; window.__e2eResent = 0;"
                "window.Juce.getSliderState('band1_gain').valueChangedEvent.addListener(() => { window.__e2eResent++; });"
                "window.__VarloRelaysInitialised = () => { window.__e2eHealPolls++; return 0; };"
                "window.__VarloWebView.ready = false;");

    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return ! s.editor().getPageFeed().isPageReady(); }))
        << "the 30-tick re-check did not notice";
    EXPECT_TRUE (s.pageBecomesTrue ("window.__e2eHealPolls >= 2 && window.__e2eResent >= 2"))
        << juce::JSON::toString (s.pageValue ("[window.__e2eHealPolls, window.__e2eResent]"), true);

    // Ready again, with values: the heal stops polling.
    s.evaluate ("window.__VarloRelaysInitialised = () => { window.__e2eHealPolls++; return 56; };"
                "window.__VarloWebView.ready = true;");
    EXPECT_TRUE (s.waitForReadyPage());
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return s.editor().getPageFeed().getHealAttempts() == 60; }));
    const auto polls = static_cast<int> (s.pageValue ("window.__e2eHealPolls"));
    EditorSession::pumpUntil ([] { return false; }, 2500);
    EXPECT_EQ (static_cast<int> (s.pageValue ("window.__e2eHealPolls")), polls) << "no heal poll once done";

    s.evaluate ("window.__VarloRelaysInitialised = window.__e2eSavedCount;");
}
