/*
 * Checks end to end that the page's controls and the plug-in's parameters stay in step through the
 * real editor bridge. Each test takes the shared session and waits for the page to be ready and
 * its open-restore to finish. It then changes values on one side and polls until the other side
 * agrees, and puts the parameters back to their defaults so later cases start from the same state.
 * GestureLog listens on the processor for the begin, value and end notifications a host would get.
 * differences reads every relay's page model in one script call and compares it with the host
 * value within the page's tolerances.
 */
#include "EditorSession.h"

#include "editor/ParamRelays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ParamRelays;
using VarloTest::EditorSession;

namespace
{
/** Change gestures and value changes of one parameter, as the host sees them. */
struct GestureLog : juce::AudioProcessorListener
{
    // Keeps only the notifications for this parameter index, because a processor listener hears
    // about every parameter.
    explicit GestureLog (int index) : watched (index) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == watched)
            events.push_back ('v');
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == watched)
            events.push_back ('b');
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == watched)
            events.push_back ('e');
    }

    int watched;
    // Holds one letter per notification, in arrival order: 'b' for gesture begin, 'v' for a value
    // change, 'e' for gesture end. A clean drag reads like "bvvve".
    std::vector<char> events;
};

/** Every relay where the page's model does not hold what the parameter holds,
    as "id: page / host"; the page's model is read in one evaluation. */
juce::StringArray differences (EditorSession& s)
{
    const auto& relays = s.editor().getParamRelays();
    juce::StringArray ids;

    for (const auto& relay : relays)
        ids.add (juce::JSON::toString (relay.paramId));

    // Builds one script such as ["band1_gain","hpf_on"].map(...), so every relay's model comes
    // back in a single round trip instead of one evaluation per relay. On a script error the
    // result is void.
    const auto page = s.pageValue ("[" + ids.joinIntoString (",") + "].map((id) => window.__VarloTest.getRelayModel(id))");
    juce::StringArray found;

    for (int i = 0; i < (int) relays.size(); ++i)
    {
        const auto& relay = relays[(size_t) i];
        const auto v = page[i];
        // Toggles come back from the page as booleans and are mapped to 1 or 0 so they compare
        // with the host side as numbers.
        const auto pageModel = v.isBool() ? (static_cast<bool> (v) ? 1.0 : 0.0) : static_cast<double> (v);
        const auto host = static_cast<double> (s.plainValue (relay.paramId));
        // A toggle's host value counts as on from 0.5 up, so a host value of 0.7 must meet a page
        // model of 1.
        const auto hostShown = relay.kind == RelayKind::toggle ? (host >= 0.5 ? 1.0 : 0.0) : host;
        // the page's tolerances: 0.5 Hz for frequencies, 0.05 dB and 0.005 for Q
        const auto tolerance = relay.kind != RelayKind::slider    ? 0.0
                               : relay.paramId.endsWith ("_freq") ? 0.5
                               : relay.paramId.endsWith ("_q")    ? 0.0051
                                                                  : 0.051;

        // The negated <= makes a NaN on either side count as a difference. If the page gave no
        // array, every relay is listed.
        if (! page.isArray() || ! (std::abs (pageModel - hostShown) <= tolerance))
            found.add (relay.paramId + ": " + juce::String (pageModel) + " / " + juce::String (hostShown));
    }

    return found;
}

/** Every relay: the page's model comes to hold what the parameter holds (echoes
    still on their way are waited for, however slow the machine). */
void expectSameValuesOnBothSides (EditorSession& s, const char* when)
{
    juce::StringArray found;
    // differences runs again on every poll, so the failure message lists the mismatches of the
    // last poll, not the first.
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { found = differences (s); return found.isEmpty(); }))
        << when << ": " << found.joinIntoString (", ");
}

void resetParameters (EditorSession& s)
{
    // Uses setValueNotifyingHost with each parameter's normalised default, so listeners hear the
    // reset as if it came from a host. Parameters that aren't ranged keep their values.
    for (auto* p : s.processor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}
} // namespace

TEST (PageBridgeEndToEnd, TheSameValuesArriveOnBothSides)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());
    // The checks start only once the page reports the restore done, so the first comparison sees
    // the restored state.
    ASSERT_TRUE (s.pageBecomesTrue ("window.__VarloRestoreInfo && window.__VarloRestoreInfo.done"));
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloRelaysInitialised()", "56"));
    expectSameValuesOnBothSides (s, "after the open-restore");

    // Host to page.
    s.setPlainValue ("band2_gain", 4.5f);
    s.setPlainValue ("hpf_freq", 123.0f);
    s.setPlainValue ("hpf_on", 1.0f);
    s.setPlainValue ("type", 2.0f);
    s.setPlainValue ("band1_on", 0.0f);
    s.setPlainValue ("lpf_slope", 2.0f);
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().lpf.slope", "48"));
    EXPECT_TRUE (s.pageValueBecomes ("document.getElementById('band2Gain').value", "\"+4.5 dB\""));
    expectSameValuesOnBothSides (s, "after host changes");

    // Page to host, through the page's own controls; +18 on the page is +12 on both sides.
    s.evaluate ("window.__VarloTest.setBand(2, { gain: 18 }); window.__VarloTest.syncBand(2);"
                "document.getElementById('typeNext').click();"
                "document.getElementById('lpfOnBtn').click();");
    // The page's band index is zero-based, so setBand(2) moves band3_gain. typeNext steps the type
    // from the 2 set above to 3.
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return s.plainValue ("band3_gain") == 12.0f && s.plainValue ("type") == 3.0f; }))
        << s.plainValue ("band3_gain") << " " << s.plainValue ("type");
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return s.plainValue ("lpf_on") > 0.5f; }));
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().bands[2].gain", "12"));
    expectSameValuesOnBothSides (s, "after page changes");

    // Resets every parameter for the cases that follow in the shared session; the two waits
    // confirm that the page followed.
    resetParameters (s);
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().type", "\"DIGITAL\""));
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().bands[2].gain", "0"));
}

TEST (PageBridgeEndToEnd, APageDragIsOneHostGesture)
{
    auto& s = EditorSession::get();
    ASSERT_TRUE (s.waitForReadyPage());
    ASSERT_TRUE (s.pageBecomesTrue ("window.__VarloRestoreInfo && window.__VarloRestoreInfo.done"));
    // The expected 5.4 dB assumes the drag starts from 0 dB; bands[1] is band 2 on the page.
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().bands[1].gain", "0"));

    // The listener is added only now, so the log holds nothing but the drag's notifications.
    GestureLog log (s.processor().apvts.getParameter ("band2_gain")->getParameterIndex());
    s.processor().addListener (&log);

    // Drag band 2's GAIN field up by 24 pixels: +5.4 dB (36 dB per 160 pixels).
    s.evaluate ("(() => { const el = document.getElementById('band2Gain'), r = el.getBoundingClientRect();"
                "  const x = r.left + r.width / 2, y = r.top + r.height / 2;"
                "  const ev = (type, dy) => el.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, buttons: 1,"
                "    clientX: x, clientY: y + dy, bubbles: true, cancelable: true }));"
                "  ev('pointerdown', 0); for (const dy of [-4, -8, -16, -24]) ev('pointermove', dy); ev('pointerup', -24); })()");

    // Polls until the last logged event is a gesture end.
    EXPECT_TRUE (EditorSession::pumpUntil ([&] { return ! log.events.empty() && log.events.back() == 'e'; }));
    // A predicate that is never true runs the message loop for the full 300 ms, so any late
    // notification still reaches the log before it is checked.
    EditorSession::pumpUntil ([] { return false; }, 300);
    // Removed before log, a local, goes out of scope, so the processor keeps no pointer to it.
    s.processor().removeListener (&log);

    // 24 px × 36 dB / 160 px = 5.4 dB.
    EXPECT_NEAR (s.plainValue ("band2_gain"), 5.4f, 1e-4f);
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().bands[1].gain", "5.4"));
    const juce::String events (log.events.data(), log.events.size());
    ASSERT_FALSE (events.isEmpty());
    EXPECT_EQ (events.substring (0, 1), "b") << events;
    EXPECT_EQ (events.getLastCharacter(), 'e') << events;
    // Expects exactly one begin and one end: the four moves must not start gestures of their own.
    EXPECT_EQ (events.retainCharacters ("b").length(), 1) << events;
    EXPECT_EQ (events.retainCharacters ("e").length(), 1) << events;
    EXPECT_GE (events.retainCharacters ("v").length(), 1) << events;

    resetParameters (s);
    EXPECT_TRUE (s.pageValueBecomes ("window.__VarloGetState().bands[1].gain", "0"));
}
