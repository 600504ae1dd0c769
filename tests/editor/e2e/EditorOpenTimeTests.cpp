#include "EditorSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

using varlo_test::EditorSession;

namespace
{
/** The answer of a script in one editor's page, or void. */
juce::var answerOf (PluginEditorWebView& editor, const juce::String& script)
{
    auto slot = std::make_shared<std::optional<varlo::web::WebBrowserComponent::EvaluationResult>>();
    editor.getWebView()->evaluateJavascript (script, [slot] (varlo::web::WebBrowserComponent::EvaluationResult r) { *slot = std::move (r); });
    EditorSession::pumpUntil ([&] { return slot->has_value(); });
    return slot->has_value() && (*slot)->getResult() != nullptr ? *(*slot)->getResult() : juce::var();
}
} // namespace

// How long an editor takes from its creation to a painted page with its fonts:
// printed for the record. A shared machine's timing decides nothing, so nothing
// here fails on time.
TEST (EditorEndToEnd, OpenTimeIsReported)
{
    VarloAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (EditorSession::kSampleRate, EditorSession::kBlockSize);
    processor.prepareToPlay (EditorSession::kSampleRate, EditorSession::kBlockSize);

    for (int attempt = 1; attempt <= 3; ++attempt)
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
        ASSERT_TRUE (EditorSession::pumpUntil ([&]
        {
            paintedEpochMs = (double) answerOf (*web, "window.__varloPainted");
            return paintedEpochMs > 0.0;
        }));
        const auto navigationEpochMs = (double) answerOf (*web, "performance.timing.navigationStart");
        const auto firstPaintMs = (double) answerOf (*web, "(performance.getEntriesByName ('first-contentful-paint')[0] || { startTime: -1 }).startTime");

        std::printf ("[ open time %d ] after the editor was made: page load started %.0f ms, first contentful paint %.0f ms, "
                     "fonts in %.0f ms, page ready %.0f ms\n",
                     attempt, navigationEpochMs - startEpochMs, navigationEpochMs - startEpochMs + firstPaintMs,
                     paintedEpochMs - startEpochMs, readyMs);
        EXPECT_GT (paintedEpochMs, startEpochMs);

        editor.reset();
        EditorSession::pumpUntil ([] { return false; }, 200);
    }
}
