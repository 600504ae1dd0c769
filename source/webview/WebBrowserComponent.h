#pragma once

#include "webview/BrowserOptions.h"
#include "webview/PageBridge.h"

#include <map>
#include <memory>

namespace varlo::web
{

class HelperConnection;
namespace pipe { struct Frame; }

/** A web view that a JUCE editor owns and sizes like any other child.
    On Linux the page runs in WebKitGTK inside our helper process, embedded with
    XEmbed; see HelperConnection for how the helper is found. */
class WebBrowserComponent : public juce::Component
{
public:
    using Options = BrowserOptions;
    using Resource = varlo::web::Resource;
    using NativeFunction = varlo::web::NativeFunction;
    using NativeFunctionCompletion = varlo::web::NativeFunctionCompletion;

    /** The outcome of evaluateJavascript: a value or an error. */
    class EvaluationResult
    {
    public:
        struct Error
        {
            enum class Type { unknown, javascriptException, unsupportedReturnType };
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

    /** Sends an event to the page's backend listeners. Our helper keeps a hidden
        page running, so the event is sent whether or not the view is showing. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** Asked before every navigation of the page; return false to refuse it. */
    virtual bool pageAboutToLoad (const juce::String& newURL);
    virtual void pageFinishedLoading (const juce::String& url);
    /** A page tried to open a window; that is always refused. */
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);

    /** The helper's process id while it runs, else -1 (for tests and diagnostics). */
    int getHelperProcessId() const;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void handleFrame (const pipe::Frame& frame);
    void handleClosed();
    void embed (unsigned long windowId);
    void answerResource (std::uint32_t id, const juce::String& url);
    void runScript (const juce::String& script);
    void failPendingEvaluations (const juce::String& reason);

    std::unique_ptr<PageBridge> bridge;
    std::unique_ptr<HelperConnection> connection;
    std::unique_ptr<juce::Component> embedded;
    std::map<std::uint32_t, EvaluationCallback> pendingEvaluations;
    std::uint32_t nextEvaluationId = 1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebBrowserComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

} // namespace varlo::web
