#pragma once

// webview: the web view layer: the page in a WebKitGTK helper process, embedded in the editor, and the bridge to it.

#include "webview/BrowserOptions.h"
#include "webview/HelperConnection.h"
#include "webview/PageBridge.h"
#include "webview/XErrorTrap.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VarloWeb
{

class HelperConnection;
namespace Pipe
{
struct Frame;
}

/** A web view that a JUCE editor owns and sizes like any other child.
    On Linux the page runs in WebKitGTK inside our helper process, embedded with
    XEmbed; see HelperConnection for how the helper is found.

    The page reaches nothing but the resource provider. A helper that quits is
    started again a few times (the page reloads and asks the host for its state);
    after that, or when it cannot start at all, the component shows a plain
    message. Keys the page cancels or leaves unhandled (Space for the host's
    transport) go on to the host's window; typing in the page's text fields stays
    in the page. */
class WebBrowserComponent : public juce::Component
{
public:
    using Options = BrowserOptions;
    using Resource = VarloWeb::Resource;
    using NativeFunction = VarloWeb::NativeFunction;
    using NativeFunctionCompletion = VarloWeb::NativeFunctionCompletion;

    /** The outcome of evaluateJavascript: a value or an error. */
    class EvaluationResult
    {
    public:
        struct Error
        {
            enum class Type
            {
                unknown,
                javascriptException,
                unsupportedReturnType
            };
            Type type = Type::unknown;
            juce::String message;
        };

        explicit EvaluationResult (juce::var value) : result (std::move (value)), isError (false) {}
        explicit EvaluationResult (Error e) : error (std::move (e)), isError (true) {}

        /** nullptr when the evaluation failed. */
        const juce::var* getResult() const noexcept { return isError ? nullptr : &result; }
        /** nullptr when the evaluation succeeded. */
        const Error* getError() const noexcept { return isError ? &error : nullptr; }

    private:
        juce::var result;
        Error error;
        bool isError;
    };

    using EvaluationCallback = std::function<void (EvaluationResult)>;

    WebBrowserComponent();
    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    static juce::String getResourceProviderRoot() { return PageBridge::getResourceProviderRoot(); }

    void goToURL (const juce::String& url);

    /** Runs a script in the page; the callback (optional) runs later on the message
        thread with the script's value or an error (also when the helper quits),
        unless this component is destroyed first. */
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

    /** Sends an event to the page's backend listeners; dropped while the page is
        unloaded because the browser is hidden (it asks for its state when it loads). */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** Asked before every navigation of the page; return false to refuse it. */
    virtual bool pageAboutToLoad (const juce::String& newURL);
    virtual void pageFinishedLoading (const juce::String& url);
    /** A page tried to open a window; that is always refused. */
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);

    /** The helper's process id while it runs, else -1 (for tests and diagnostics). */
    int getHelperProcessId() const;

    /** A helper that quits is started again (the page reloads and restores its
        state from the host) up to this many times in a component's life. */
    static constexpr int maxHelperRestarts = 3;

    /** True once the helper could not be started, or quit once more than it may
        be restarted: the component then shows a plain message instead. */
    bool isWebViewUnavailable() const noexcept { return gaveUpOnHelper; }

    /** The message shown in the component's area when the web view is unavailable. */
    static juce::String getUnavailableMessage();

    /** True while the page is not loaded because the browser is hidden. Unless the
        options keep it, a page is not kept while the browser, once shown, is hidden
        (see isOnScreen): the helper goes with its page, so a hidden browser costs
        nothing. Shown again, the browser starts a helper (the spare, if one is
        ready) and the page loads afresh, asking the host for its state. Meanwhile
        scripts and events for the page are dropped and evaluations fail. */
    bool isPageUnloadedWhileHidden() const noexcept { return pageUnloadedWhileHidden; }

    /** How often the browser looks whether it is on screen (a host's window can be
        unmapped or minimised without the component being told), and how many
        looks in a row must find it hidden before its page goes. */
    static constexpr int visibilityCheckMs = 250;
    static constexpr int hiddenChecksBeforeUnload = 2;

    void resized() override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    struct PendingEvaluation
    {
        EvaluationCallback callback;
        juce::uint32 deadline = 0;
    };

    class CallbackTimer : public juce::Timer
    {
    public:
        explicit CallbackTimer (std::function<void()> onTick) : tick (std::move (onTick)) {}
        void timerCallback() override { tick(); }

    private:
        std::function<void()> tick;
    };

    void startHelper();
    void checkVisibility (bool countHidden);
    void unloadHiddenPage();
    void send (const Pipe::Frame& frame);
    Pipe::Frame navigationTo (const juce::String& url);
    void handleFrame (const Pipe::Frame& frame);
    void handleClosed();
    void embed (unsigned long windowId);
    void releaseEmbeddedWindow();
    void answerResource (std::uint32_t id, const juce::String& url);
    void runScript (const juce::String& script);
    void failPendingEvaluations (const juce::String& reason);
    void failOverdueEvaluations();
    void failEvaluations (std::vector<EvaluationCallback> callbacks, const juce::String& reason);
    void deliverHostKey (const Pipe::Frame& frame);

    std::unique_ptr<PageBridge> bridge;
    std::unique_ptr<HelperConnection> connection;
    std::unique_ptr<juce::Component> embedded;
    // Held while a helper's window is embedded and until its embedding is gone:
    // JUCE answers the window's X events with X calls of its own, which fail once
    // the helper has died, and those errors must never reach a host.
    std::shared_ptr<QuietJuceXErrors> quietWhileEmbedded;
    std::map<std::uint32_t, PendingEvaluation> pendingEvaluations;
    std::uint32_t nextEvaluationId = 1;
    std::vector<std::string> initFields;
    HelperConnection::Answerer resourceAnswerer; // the page's resources, answered on the I/O thread
    juce::File helperExecutable;
    juce::String currentUrl;
    int evaluationTimeoutMs = BrowserOptions::defaultEvaluationTimeoutMs;
    int helperRestarts = 0;
    bool gaveUpOnHelper = false;
    bool keepPageLoadedWhenHidden = false;
    bool shownOnce = false;
    bool pageUnloadedWhileHidden = false;
    int hiddenChecks = 0;
    CallbackTimer evaluationTimer { [this] { failOverdueEvaluations(); } };
    CallbackTimer visibilityTimer { [this] { checkVisibility (true); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebBrowserComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

} // namespace VarloWeb
