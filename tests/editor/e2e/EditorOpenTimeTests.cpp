#include "EditorSession.h"

#include <gtest/gtest.h>

#include "../EditorTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using VarloTest::EditorSession;

namespace
{
/** The answer of a script in one editor's page, or void. */
juce::var answerOf (PluginEditorWebView& editor, const juce::String& script)
{
    auto slot = std::make_shared<std::optional<VarloWeb::WebBrowserComponent::EvaluationResult>>();
    editor.getWebView()->evaluateJavascript (script, [slot] (VarloWeb::WebBrowserComponent::EvaluationResult r) { *slot = std::move (r); });
    EditorSession::pumpUntil ([&] { return slot->has_value(); });
    return slot->has_value() && (*slot)->getResult() != nullptr ? *(*slot)->getResult() : juce::var();
}

/** CPU time, in clock ticks, used so far by a process and all its descendants. */
long ticksOfProcessTree (int pid)
{
    const auto proc = juce::File ("/proc").getChildFile (juce::String (pid));
    const auto stat = juce::StringArray::fromTokens (proc.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", "");
    long total = stat.size() > 12 ? (long) (stat[11].getLargeIntValue() + stat[12].getLargeIntValue()) : 0;

    for (const auto& task : proc.getChildFile ("task").findChildFiles (juce::File::findDirectories, false))
        for (const auto& child : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), " ", ""))
            if (child.getIntValue() > 0)
                total += ticksOfProcessTree (child.getIntValue());

    return total;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace

namespace
{
struct OpenTimes
{
    std::vector<double> loadStarts, firstPaints, fontsIn;

    void print (const char* what) const
    {
        std::printf ("[ open time ] %s, medians of %d: page load started %.0f ms, first contentful paint %.0f ms, fonts in %.0f ms\n",
                     what, (int) firstPaints.size(), median (loadStarts), median (firstPaints), median (fontsIn));
    }
};

/** Opens one editor in a window, waits for its painted page with its fonts and
    records the times from the editor's creation; then reports what the open
    editor costs if asked to, and closes it. */
void openAndTime (VarloAudioProcessor& processor, OpenTimes& times, const char* label, bool reportCost)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto startEpochMs = (double) juce::Time::currentTimeMillis();
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* web = dynamic_cast<PluginEditorWebView*> (editor.get());
    ASSERT_NE (web, nullptr);
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    ASSERT_TRUE (EditorSession::pumpUntil ([&] { return web->getPageFeed().isPageReady(); }))
        << "the page never reported ready";
    const auto readyMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

    // The page notes when its fonts were in, on the wall clock, which the host shares.
    // (Animation frames are throttled on a virtual display, so they time nothing here.)
    answerOf (*web, "window.__varloPainted = 0; document.fonts.ready.then (() => { window.__varloPainted = Date.now(); }); 1");
    double paintedEpochMs = 0.0;
    ASSERT_TRUE (EditorSession::pumpUntil ([&] {
        paintedEpochMs = (double) answerOf (*web, "window.__varloPainted");
        return paintedEpochMs > 0.0;
    }));
    const auto navigationEpochMs = (double) answerOf (*web, "performance.timing.navigationStart");
    const auto firstPaintMs = (double) answerOf (*web, "(performance.getEntriesByName ('first-contentful-paint')[0] || { startTime: -1 }).startTime");

    times.loadStarts.push_back (navigationEpochMs - startEpochMs);
    times.firstPaints.push_back (navigationEpochMs - startEpochMs + firstPaintMs);
    times.fontsIn.push_back (paintedEpochMs - startEpochMs);
    std::printf ("[ open time ] %s: page load started %.0f ms, first contentful paint %.0f ms, fonts in %.0f ms, page ready %.0f ms\n",
                 label, times.loadStarts.back(), times.firstPaints.back(), times.fontsIn.back(), readyMs);
    EXPECT_GT (paintedEpochMs, startEpochMs);

    if (reportCost)
    {
        // The analyser draws every animation frame while the editor is open.
        const auto helper = web->getWebView()->getHelperProcessId();
        const auto frames0 = (double) answerOf (*web, "window.__VarloWebView.frames");
        const auto ticks0 = ticksOfProcessTree (helper);
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        EditorSession::pumpUntil ([] { return false; }, 3000);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
        const auto frames = (double) answerOf (*web, "window.__VarloWebView.frames") - frames0;
        const auto cpu = (double) (ticksOfProcessTree (helper) - ticks0) / (double) sysconf (_SC_CLK_TCK) / seconds;
        std::printf ("[ open editor ] %.0f frames a second, web view processes use %.0f%% of one core\n",
                     frames / seconds, 100.0 * cpu);
    }

    editor.reset();
    EditorSession::pumpUntil ([] { return false; }, 200);
}
} // namespace

// How long an editor takes from its creation to a painted page with its fonts,
// and what the open editor then costs: printed for the record. A shared
// machine's timing decides nothing, so nothing here fails on time. The suite's
// shared editor is closed meanwhile, as a user opens the first editor of a
// session with no other page drawing. Timed twice: with no spare helper (the
// first editor of a host that opens it with the plug-in), and as in a plug-in
// host a while after the plug-in was made, where a spare helper is ready.
TEST (EditorEndToEnd, OpenTimeIsReported)
{
    EditorSession::close();
    OpenTimes cold, spare;

    {
        VarloTest::TemporaryHome home;
        VarloAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (EditorSession::kSampleRate, EditorSession::kBlockSize);
        processor.prepareToPlay (EditorSession::kSampleRate, EditorSession::kBlockSize);

        for (int attempt = 1; attempt <= 3; ++attempt)
            openAndTime (processor, cold, "no spare helper", false);

        const VarloWeb::SpareHelper::Lease lease;

        for (int attempt = 1; attempt <= 5; ++attempt)
        {
            ASSERT_TRUE (EditorSession::pumpUntil ([] { return VarloWeb::SpareHelper::getSpareProcessId() > 0; }));
            // As a user would come to it: the spare has had a moment to settle.
            EditorSession::pumpUntil ([] { return false; }, 1000);
            openAndTime (processor, spare, "spare helper ready", attempt == 5);
        }
    }

    cold.print ("no spare helper");
    spare.print ("spare helper ready");
    EditorSession::open();
}
