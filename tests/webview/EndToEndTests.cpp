// End-to-end check of the Linux web view with the real WebKitGTK helper. Needs an
// X display; run-end-to-end.sh provides one with Xvfb (ctest: webview_end_to_end).

#include "TestSupport.h"
#include "editor/PageResources.h"
#include "webview/WebBrowserComponent.h"
#include "webview/WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "webview/PipeProtocol.h"
#include "webview/ResourceAnswers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace VarloWeb;
using namespace VarloWeb::Test;

namespace
{
constexpr int generousMs = 60000;

const char* const testPage = R"HTML(<!doctype html>
<html><head><title>varlo bridge test</title></head><body>
<a id="away" href="other.html">away</a>
<script>
  const backend = window.__JUCE__.backend;
  backend.addEventListener("__juce__complete", (e) => { if (e.promiseId === 7) window.__addResult = e.result; });
  backend.addEventListener("__juce__slidergain", (e) => { if (e.eventType === "valueChanged") window.__gain = e.value; });
  backend.emitEvent("__juce__slidergain", { eventType: "requestInitialUpdate" });
  backend.emitEvent("__juce__invoke", { name: "add", params: [2, 40], resultId: 7 });
  fetch("data.json").then((r) => r.json()).then((j) => { window.__fetched = j.answer; });
</script></body></html>)HTML";

struct TestBrowser : WebBrowserComponent
{
    using WebBrowserComponent::WebBrowserComponent;

    bool pageAboutToLoad (const juce::String& url) override
    {
        asked.add (url);
        return url == getResourceProviderRoot();
    }

    void pageFinishedLoading (const juce::String& url) override { loaded.add (url); }

    juce::StringArray asked, loaded;
};

Resource textResource (const juce::String& text, const juce::String& mime)
{
    Resource r;
    const auto utf8 = text.toStdString();
    for (auto c : utf8)
        r.data.push_back (static_cast<std::byte> (c));
    r.mimeType = mime;
    return r;
}

/** Options for a browser that runs the real helper. */
BrowserOptions realHelperOptions()
{
    return BrowserOptions {}
        .withNativeIntegrationEnabled()
        .withHelperExecutable (juce::File (VARLO_WEBVIEW_HELPER_PATH));
}

/** A resource provider that serves one HTML page at the root and nothing else. */
ResourceProvider pageAtRoot (const juce::String& html)
{
    return [html] (const juce::String& path) -> std::optional<Resource> {
        if (path == "/")
            return textResource (html, "text/html");
        return std::nullopt;
    };
}

/** Evaluates a script and waits for its answer. */
std::optional<WebBrowserComponent::EvaluationResult> evaluate (WebBrowserComponent& browser, const juce::String& script)
{
    std::optional<WebBrowserComponent::EvaluationResult> answer;
    browser.evaluateJavascript (script, [&] (WebBrowserComponent::EvaluationResult r) { answer = std::move (r); });
    pumpMessagesUntil ([&] { return answer.has_value(); }, generousMs);
    return answer;
}

/** A browser in a window of its own on the desktop, showing the resource root. */
struct ShownBrowser
{
    ShownBrowser (const BrowserOptions& options, int width, int height) : browser (options)
    {
        window.setSize (width, height);
        window.addToDesktop (0);
        window.setVisible (true);
        window.addAndMakeVisible (browser);
        browser.setBounds (window.getLocalBounds());
        browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
    }

    juce::Component window;
    TestBrowser browser;
};

/** Polls a page expression until it has the expected JSON text. */
bool pageValueBecomes (WebBrowserComponent& browser, const juce::String& expression, const juce::String& expectedJson)
{
    return pumpMessagesUntil ([&] {
        const auto r = evaluate (browser, expression);
        return r.has_value() && r->getResult() != nullptr && juce::JSON::toString (*r->getResult(), true) == expectedJson;
    },
                              generousMs);
}
} // namespace

TEST (WebViewEndToEnd, PageBridgeWorksInTheRealWebView)
{
    // A plug-in's JUCE leaves X errors to the host. Xvfb runs no window manager,
    // so JUCE's look-ups of window-manager atoms fail; a host would shrug that off.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::ScopedJuceInitialiser_GUI juceInit;
    TestProcessor processor;
    WebSliderRelay gainRelay ("gain");
    juce::StringArray requested;

    auto options = realHelperOptions()
                       .withOptionsFrom (gainRelay)
                       .withNativeFunction ("add", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done) {
                           done (static_cast<int> (args[0]) + static_cast<int> (args[1]));
                       })
                       .withResourceProvider ([&] (const juce::String& path) -> std::optional<Resource> {
                           requested.add (path);
                           if (path == "/")
                               return textResource (testPage, "text/html");
                           if (path == "/data.json")
                               return textResource ("{\"answer\": 42}", "application/json");
                           if (path == "/other.html")
                               return textResource ("<p>should never load</p>", "text/html");
                           return std::nullopt;
                       });

    juce::Component window;
    window.setSize (400, 300);
    window.addToDesktop (0);
    window.setVisible (true);

    auto browser = std::make_unique<TestBrowser> (options);
    WebSliderParameterAttachment attachment (processor.param ("band1_gain"), gainRelay);
    window.addAndMakeVisible (*browser);
    browser->setBounds (window.getLocalBounds());
    browser->goToURL (WebBrowserComponent::getResourceProviderRoot());

    const auto root = WebBrowserComponent::getResourceProviderRoot();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser->loaded.contains (root); }, generousMs))
        << "the page served by the resource provider did not load";
    EXPECT_EQ (browser->loaded, juce::StringArray { root }) << "only the page's load is reported, not the helper's own first document";
    EXPECT_EQ (browser->asked, juce::StringArray { root });
    const auto helperPid = browser->getHelperProcessId();
    EXPECT_GT (helperPid, 0);
    EXPECT_GT (browser->getNumChildComponents(), 0) << "the helper's window was not embedded";

    // Native function round trip, and a resource fetched by the page itself.
    EXPECT_TRUE (pageValueBecomes (*browser, "window.__addResult", "42"));
    EXPECT_TRUE (pageValueBecomes (*browser, "window.__fetched", "42"));

    // evaluateJavascript: a structured result, and an error.
    auto result = evaluate (*browser, "({ sum: 1 + 2, title: document.title })");
    ASSERT_TRUE (result.has_value() && result->getResult() != nullptr);
    EXPECT_EQ (static_cast<int> ((*result->getResult())["sum"]), 3);
    EXPECT_EQ ((*result->getResult())["title"].toString(), "varlo bridge test");
    result = evaluate (*browser, "throw new Error('deliberate')");
    ASSERT_TRUE (result.has_value());
    ASSERT_NE (result->getError(), nullptr);
    EXPECT_TRUE (result->getError()->message.contains ("deliberate"));

    // The relay both ways: the initial value, a host change, a page change.
    EXPECT_TRUE (pageValueBecomes (*browser, "String(window.__gain)", "\"0\""));
    processor.setPlain ("band1_gain", 5.0f);
    EXPECT_TRUE (pageValueBecomes (*browser, "String(window.__gain)", "\"5\""));
    evaluate (*browser, "window.__JUCE__.backend.emitEvent('__juce__slidergain', { eventType: 'valueChanged', value: -7.5 })");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (processor.plain ("band1_gain") + 7.5f) < 1e-4f; }, generousMs));

    // A refused navigation never loads: neither a link in the page nor a script.
    evaluate (*browser, "document.getElementById('away').click()");
    evaluate (*browser, "location.href = 'juce://juce.backend/other.html'");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return browser->asked.size() >= 3; }, generousMs));
    EXPECT_TRUE (browser->asked.contains (root + "other.html"));
    juce::Thread::sleep (300);
    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_FALSE (requested.contains ("/other.html"));
    EXPECT_FALSE (browser->loaded.contains (root + "other.html"));
    EXPECT_TRUE (pageValueBecomes (*browser, "location.href", "\"" + root + "\""));

    // Closing the component ends the helper.
    browser.reset();
    EXPECT_EQ (::kill (helperPid, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}

//==============================================================================
namespace
{
/** A plain HTTP server on the loopback interface that records every request. */
class LoopbackServer : private juce::Thread
{
public:
    LoopbackServer() : juce::Thread ("loopback server")
    {
        listening = socket.createListener (0, "127.0.0.1");
        startThread();
    }

    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        socket.close();
        stopThread (2000);
    }

    bool isListening() const { return listening; }
    int getPort() const { return socket.getBoundPort(); }
    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (getPort()) + path; }

    juce::StringArray requests() const
    {
        const juce::ScopedLock sl (lock);
        return seen;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());

            if (client == nullptr)
                continue;

            char buffer[2048] {};
            const auto n = client->read (buffer, sizeof (buffer) - 1, false);
            {
                const juce::ScopedLock sl (lock);
                seen.add (n > 0 ? juce::String (buffer).upToFirstOccurrenceOf ("\r\n", false, false) : "(connection)");
            }

            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n"
                                 "Content-Length: 2\r\nConnection: close\r\n\r\nok";
            client->write (reply, static_cast<int> (sizeof (reply) - 1));
        }
    }

    juce::StreamingSocket socket;
    bool listening = false;
    juce::CriticalSection lock;
    juce::StringArray seen;
};

/** The real helper showing a small page that sets window.__ready, in a window of its own. */
struct ReadyPage
{
    // A plug-in's JUCE leaves X errors to the host; Xvfb runs no window manager.
    const bool xErrorsIgnored = (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }), true);
    juce::ScopedJuceInitialiser_GUI juceInit;
    ShownBrowser shown { realHelperOptions().withResourceProvider (
                             pageAtRoot ("<!doctype html><html><body><script>window.__ready = true;</script></body></html>")),
                         300, 200 };
};
} // namespace

TEST (WebViewEndToEnd, ThePageReachesNothingButTheResourceProvider)
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;
    LoopbackServer server;
    ASSERT_TRUE (server.isListening());

    // Every way a page has of reaching a server, all aimed at the loopback one.
    const auto page = juce::String (R"HTML(<!doctype html>
<html><head><link rel="stylesheet" href="@/css"><link rel="prefetch" href="@/prefetch">
<style>body { background-image: url("@/background"); }</style></head><body>
<img src="@/img">
<iframe src="@/iframe"></iframe>
<form id="f" action="@/form" method="post"><input name="x" value="1"></form>
<a id="ping" href="#here" ping="@/ping">ping</a>
<script>
  fetch("@/fetch").catch(() => {});
  const xhr = new XMLHttpRequest(); xhr.open("GET", "@/xhr"); xhr.onerror = () => {}; xhr.send();
  try { new WebSocket("@/ws".replace("http:", "ws:")); } catch (e) {}
  try { navigator.sendBeacon("@/beacon", "x"); } catch (e) {}
  const s = document.createElement("script"); s.src = "@/script"; document.head.appendChild(s);
  window.__ready = true;
</script></body></html>)HTML")
                          .replace ("@", server.url (""));

    const auto options = realHelperOptions().withResourceProvider (pageAtRoot (page));

    ShownBrowser shown (options, 400, 300);
    auto& browser = shown.browser;
    ASSERT_TRUE (pageValueBecomes (browser, "window.__ready === true", "true"));
    evaluate (browser, "document.getElementById('ping').click()");
    evaluate (browser, "document.getElementById('f').submit()");
    pumpMessagesUntil ([] { return false; }, 500);
    evaluate (browser, "window.open('" + server.url ("/window") + "')");
    evaluate (browser, "location.href = '" + server.url ("/navigation") + "'");
    pumpMessagesUntil ([] { return false; }, 1500);

    EXPECT_TRUE (server.requests().isEmpty()) << server.requests().joinIntoString ("\n");
    EXPECT_FALSE (browser.asked.joinIntoString (" ").contains ("127.0.0.1")) << "refused before the host is even asked";
    EXPECT_TRUE (pageValueBecomes (browser, "location.href.split('#')[0]", "\"" + WebBrowserComponent::getResourceProviderRoot() + "\""));
}

// The editor page draws with 2D canvases only; what it never uses (WebGL, sound,
// media, peer connections) is left switched off in the web view.
TEST (WebViewEndToEnd, ThePageGets2DCanvasesButNoWebGLMediaOrPeerConnections)
{
    ReadyPage page;
    auto& browser = page.shown.browser;
    ASSERT_TRUE (pageValueBecomes (browser, "window.__ready === true", "true"));

    const auto features = R"JS([
        document.createElement('canvas').getContext('2d') !== null,
        document.createElement('canvas').getContext('webgl') !== null,
        document.createElement('canvas').getContext('webgl2') !== null,
        typeof AudioContext !== 'undefined',
        typeof RTCPeerConnection !== 'undefined'
    ])JS";
    EXPECT_TRUE (pageValueBecomes (browser, features, "[true, false, false, false, false]"))
        << juce::JSON::toString (*evaluate (browser, features)->getResult(), true);
}

TEST (WebViewEndToEnd, TheHelperGivesUpOnAPluginSideThatReadsNothing)
{
    int fds[2];
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, fds), 0);

    // The page floods the channel; this side never reads.
    const auto flood = juce::String ("setInterval(() => { for (let i = 0; i < 8; i++) window.webkit.messageHandlers.")
                       + Pipe::messageHandlerName + ".postMessage('x'.repeat(1 << 20)); }, 10);";
    const auto init = Pipe::encode ({ Pipe::Kind::init, 0, { "", flood.toStdString() } })
                      + Pipe::encode ({ Pipe::Kind::navigate, 0, { "about:blank" } });
    ASSERT_EQ (::write (fds[0], init.data(), init.size()), static_cast<ssize_t> (init.size()));

    const auto pid = ::fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        ::dup2 (fds[1], 3);
        ::execl (VARLO_WEBVIEW_HELPER_PATH, VARLO_WEBVIEW_HELPER_PATH, "--bridge-fd=3", "--stall-timeout-ms=500", nullptr);
        ::_exit (127);
    }

    ::close (fds[1]);
    int status = 0;
    bool exited = false;

    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousMs; ! exited && juce::Time::getMillisecondCounter() < end;)
    {
        exited = ::waitpid (pid, &status, WNOHANG) == pid;
        juce::Thread::sleep (50);
    }

    if (! exited)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    ::close (fds[0]);
    EXPECT_TRUE (exited) << "the helper waited forever on a plug-in side that reads nothing";
}

TEST (WebViewEndToEnd, KeysThePageDoesNotTypeReachTheHostWindow)
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;

    // The host: a top-level window of another X client, that the editor is embedded in.
    auto* host = XOpenDisplay (nullptr);
    ASSERT_NE (host, nullptr);
    const auto hostWindow = XCreateSimpleWindow (host, DefaultRootWindow (host), 0, 0, 500, 400, 0, 0, 0);
    XSelectInput (host, hostWindow, KeyPressMask | KeyReleaseMask);
    XMapWindow (host, hostWindow);
    XSync (host, False);

    const char* const page = R"HTML(<!doctype html><html><body>
<button id="button">button</button><input id="field" type="text">
<script>
  // The product page's own rule: Space never presses a control, outside text fields.
  const cancelSpace = (e) => { if (e.key === " " && e.target.id !== "field") e.preventDefault(); };
  document.addEventListener("keydown", cancelSpace, true);
  document.addEventListener("keyup", cancelSpace, true);
  window.__ready = true;
</script></body></html>)HTML";

    const auto options = realHelperOptions().withResourceProvider (pageAtRoot (page));

    juce::Component editor;
    editor.setSize (400, 300);
    editor.addToDesktop (0, reinterpret_cast<void*> (hostWindow));
    editor.setVisible (true);
    auto browser = std::make_unique<TestBrowser> (options);
    editor.addAndMakeVisible (*browser);
    browser->setBounds (editor.getLocalBounds());
    browser->goToURL (WebBrowserComponent::getResourceProviderRoot());
    ASSERT_TRUE (pageValueBecomes (*browser, "window.__ready === true", "true"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser->getNumChildComponents() > 0; }, generousMs));

    // The user clicks into the web view: the keyboard focus goes to the helper's window.
    const auto peerWindow = static_cast<::Window> (reinterpret_cast<std::uintptr_t> (editor.getPeer()->getNativeHandle()));
    XSetInputFocus (host, peerWindow, RevertToParent, CurrentTime);
    XSync (host, False);
    // The editor usually passes the focus on into the embedded window by itself;
    // the helper's own click handling is not part of this test, so the embedded
    // component is given the focus explicitly as well.
    const auto focusedWindow = [host] {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (host, &focused, &revert);
        return focused;
    };
    pumpMessagesUntil ([&] { return focusedWindow() != peerWindow; }, 2000);
    browser->getChildComponent (0)->grabKeyboardFocus();

    // The helper's own window, inside the embedding's: the window the keys must
    // reach. A loaded machine can leave the focus hand-over above undone, so the
    // test puts the X focus there itself, as the helper does on a click.
    auto* embedding = dynamic_cast<juce::XEmbedComponent*> (browser->getChildComponent (0));
    ASSERT_NE (embedding, nullptr);
    const auto helperWindow = [&] {
        ::Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned int count = 0;

        if (XQueryTree (host, static_cast<::Window> (embedding->getHostWindowID()), &root, &parent, &children, &count) != 0
            && children != nullptr)
        {
            if (count > 0)
                found = children[0];

            XFree (children);
        }

        return found;
    };
    const auto mapState = [&] (::Window window) {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (host, window, &attributes) != 0 ? attributes.map_state : -1;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return helperWindow() != 0; }, generousMs)) << "the helper's window was never embedded";
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        if (focusedWindow() == helperWindow())
            return true;

        XSetInputFocus (host, helperWindow(), RevertToParent, CurrentTime);
        XSync (host, False);
        return false;
    },
                                    generousMs))
        << "the helper's window never took the keyboard focus; map states (0 unmapped, 1 unviewable, 2 viewable): editor " << mapState (peerWindow) << ", embedding " << mapState (static_cast<::Window> (embedding->getHostWindowID())) << ", helper " << mapState (helperWindow()) << ", host " << mapState (hostWindow) << ", focus on " << focusedWindow() << " (helper " << helperWindow() << ")";
    pumpMessagesUntil ([] { return false; }, 300);

    const auto typeKey = [&] (KeySym keysym) {
        const auto code = XKeysymToKeycode (host, keysym);
        XTestFakeKeyEvent (host, code, True, 0);
        XTestFakeKeyEvent (host, code, False, 0);
        XSync (host, False);
    };

    // Keys reach the host window in the order they were typed, so a key that the
    // page passes on shows that nothing typed before it is still on its way.
    std::vector<std::pair<int, KeySym>> received; // (type, keysym) the host window saw
    const auto collect = [&] (std::size_t count) {
        pumpMessagesUntil ([&] {
            while (XPending (host) > 0)
            {
                XEvent event;
                XNextEvent (host, &event);
                if (event.type == KeyPress || event.type == KeyRelease)
                    received.emplace_back (event.type, XLookupKeysym (&event.xkey, 0));
            }
            return received.size() >= count;
        },
                           generousMs);
    };
    const std::vector<std::pair<int, KeySym>> spaceOnly { { KeyPress, XK_space }, { KeyRelease, XK_space } };
    const std::vector<std::pair<int, KeySym>> xOnly { { KeyPress, XK_x }, { KeyRelease, XK_x } };

    // Space on a focused button: the page cancels it, the host gets it.
    evaluate (*browser, "document.getElementById('button').focus()");
    typeKey (XK_space);
    collect (2);
    EXPECT_EQ (received, spaceOnly);
    EXPECT_TRUE (pageValueBecomes (*browser, "document.activeElement.id", "\"button\"")) << "the page kept the focus";

    // Typing into a text field stays in the page, Space included; then a key
    // nobody on the page handles goes to the host, and nothing before it did.
    received.clear();
    evaluate (*browser, "document.getElementById('field').focus()");
    typeKey (XK_a);
    typeKey (XK_space);
    typeKey (XK_b);
    EXPECT_TRUE (pageValueBecomes (*browser, "document.getElementById('field').value", "\"a b\""));
    evaluate (*browser, "document.activeElement.blur()");
    typeKey (XK_x);
    collect (2);
    EXPECT_EQ (received, xOnly);

    // Events the page makes up itself are never passed on: only the real key after them is.
    received.clear();
    evaluate (*browser, "document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true }))");
    typeKey (XK_x);
    collect (2);
    EXPECT_EQ (received, xOnly);

    browser.reset();
    editor.removeFromDesktop();
    XDestroyWindow (host, hostWindow);
    XCloseDisplay (host);
}

TEST (WebViewEndToEnd, TheProductPageRunsWithinTheLockdown)
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Served by the editor's own provider: the page at the root, its fonts beside it.
    auto options = realHelperOptions()
                       .withUserScript ("window.__violations = []; document.addEventListener('securitypolicyviolation', "
                                        "(e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));")
                       .withResourceProvider (PageResources::provide);

    ShownBrowser shown (options, 1280, 943);
    auto& browser = shown.browser;

    EXPECT_TRUE (pageValueBecomes (browser, "!!(window.__VarloWebView && window.__VarloWebView.ready)", "true"));
    EXPECT_TRUE (pageValueBecomes (browser, "document.fonts.status", "\"loaded\""));
    EXPECT_TRUE (pageValueBecomes (browser, "[...document.fonts].filter((f) => f.status === 'loaded').length", "5"));
    EXPECT_TRUE (pageValueBecomes (browser, "window.__violations", "[]"));

    // And the watch for refusals does see one.
    evaluate (browser, "fetch('http://127.0.0.1:9/').catch(() => {})");
    EXPECT_TRUE (pageValueBecomes (browser, "window.__violations.length > 0 && window.__violations[0].startsWith('connect-src')", "true"));
}

namespace
{
/** The process and every process it started, children before grandchildren. */
std::vector<int> processTree (int pid)
{
    std::vector<int> tree { pid };

    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& task : juce::File ("/proc/" + juce::String (tree[i]) + "/task").findChildFiles (juce::File::findDirectories, false))
            for (const auto& child : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), " ", ""))
                if (child.getIntValue() > 0)
                    tree.push_back (child.getIntValue());

    return tree;
}

juce::StringArray threadNames (const std::vector<int>& processes)
{
    juce::StringArray names;

    for (auto pid : processes)
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());

    return names;
}

// As the helper decides: a render node this user may open.
bool hasUsableGpuRenderNode()
{
    for (const auto& node : juce::File ("/dev/dri").findChildFiles (juce::File::findFiles, false, "renderD*"))
        if (::access (node.getFullPathName().toRawUTF8(), R_OK | W_OK) == 0)
            return true;

    return false;
}
} // namespace

// WebKit composites with OpenGL. Without a GPU that is Mesa's software rasteriser,
// which kept a thread per core busy and drew the analyser at a few frames a
// second; there the page is drawn without GL.
TEST (WebViewEndToEnd, WithoutAGpuTheAnimatedPageIsDrawnWithoutSoftwareOpenGL)
{
    if (hasUsableGpuRenderNode())
        GTEST_SKIP() << "this machine has a GPU render node: WebKit composites on the GPU";

    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto options = realHelperOptions().withResourceProvider (PageResources::provide);

    ShownBrowser shown (options, 1280, 943);
    auto& browser = shown.browser;

    // The analyser draws every animation frame; so does this loop, which also runs
    // where the system asks for reduced motion and the page's own loop does not.
    ASSERT_TRUE (pageValueBecomes (browser, "!!(window.__VarloWebView && window.__VarloWebView.ready)", "true"));
    evaluate (browser, "window.__testFrames = 0; (function draw () { const g = document.getElementById ('analyzer').getContext ('2d');"
                       " g.fillRect (window.__testFrames % 100, 0, 1, 1); window.__testFrames++; requestAnimationFrame (draw); }) (); 1");
    ASSERT_TRUE (pageValueBecomes (browser, "window.__testFrames > 60", "true"));

    const auto processes = processTree (browser.getHelperProcessId());
    const auto names = threadNames (processes);
    EXPECT_GE (processes.size(), 2u) << "the helper and its web process";
    EXPECT_FALSE (names.joinIntoString (" ").contains ("llvmpipe")) << names.joinIntoString (" ");
    EXPECT_FALSE (names.joinIntoString (" ").contains ("SkiaGPU")) << names.joinIntoString (" ");
}

// WebKit's web process can crash or be killed (for its memory); its page would
// then stay blank. The helper goes with it, and the page is shown again by a new one.
TEST (WebViewEndToEnd, APageWhoseWebProcessDiedIsShownAgain)
{
    ReadyPage page;
    auto& browser = page.shown.browser;
    ASSERT_TRUE (pageValueBecomes (browser, "window.__ready === true", "true"));
    const auto helper = browser.getHelperProcessId();

    int webProcess = -1;
    for (auto pid : processTree (helper))
        if (juce::File ("/proc/" + juce::String (pid) + "/comm").loadFileAsString().startsWith ("WebKitWebProces"))
            webProcess = pid;
    ASSERT_GT (webProcess, 0) << "no web process under the helper";
    ASSERT_EQ (::kill (webProcess, SIGKILL), 0);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.loaded.size() == 2; }, generousMs)) << "the page was not loaded again";
    EXPECT_NE (browser.getHelperProcessId(), helper);
    EXPECT_TRUE (pageValueBecomes (browser, "window.__ready === true", "true"));
    EXPECT_FALSE (browser.isWebViewUnavailable());
}

// A helper started with a warm-up page loads it as it starts, before anybody
// takes it (given a size, also lays it out and paints it there, offscreen):
// none of that page's script runs and nothing of its load reaches the plug-in,
// whose own page then loads and runs as ever. Its resources are answered on the
// connection's own thread: not one request waits for the message thread.
TEST (WebViewEndToEnd, AHelperWarmedUpWithThePageRunsAndReportsNothingOfIt)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String page = "<!doctype html><body style=\"font: 20px serif; box-shadow: inset 0 3px 14px #000\">warm<script>"
                              "window.webkit.messageHandlers."
                              + juce::String (Pipe::messageHandlerName) + ".postMessage('ran');"
                                                                          "</script></body>";
    const std::vector<std::vector<std::string>> warmUps {
        { Pipe::warmUpUriArgument + std::string (Pipe::resourceRoot) },
        { Pipe::warmUpUriArgument + std::string (Pipe::resourceRoot), Pipe::warmUpSizeArgument + std::string ("1280x943") },
    };

    for (const auto& arguments : warmUps)
    {
        SCOPED_TRACE (arguments.back());
        std::atomic<int> pagesServed { 0 };
        std::atomic<int> servedOnTheMessageThread { 0 };
        const auto messageThread = std::this_thread::get_id();
        const auto provide = [&] (const juce::String& path) -> std::optional<Resource> {
            if (std::this_thread::get_id() == messageThread)
                ++servedOnTheMessageThread;
            if (path != "/")
                return std::nullopt;
            ++pagesServed;
            return textResource (page, "text/html");
        };

        std::vector<Pipe::Frame> received;
        HelperConnection connection ([&] (Pipe::Frame f) { received.push_back (std::move (f)); }, nullptr);
        connection.setAnswerer (answerResourcesFrom (provide));
        ASSERT_TRUE (connection.start (juce::File (VARLO_WEBVIEW_HELPER_PATH), arguments));

        // The warm-up copy served, then a while for a script of it that would run.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return pagesServed.load() == 1; }, generousMs));
        pumpMessagesUntil ([] { return false; }, 2000);
        const auto count = [&] (Pipe::Kind kind) {
            return std::count_if (received.begin(), received.end(), [kind] (const Pipe::Frame& f) { return f.kind == kind; });
        };
        EXPECT_EQ (count (Pipe::Kind::scriptMessage), 0) << "the warm-up page's script ran";
        EXPECT_EQ (count (Pipe::Kind::loadFinished), 0);
        EXPECT_EQ (count (Pipe::Kind::pageUnloaded), 0);

        connection.send ({ Pipe::Kind::init, 0, {} });
        connection.send ({ Pipe::Kind::navigate, 0, { Pipe::resourceRoot } });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return count (Pipe::Kind::navigationRequest) == 1; }, generousMs));
        const auto asked = std::find_if (received.begin(), received.end(), [] (const Pipe::Frame& f) { return f.kind == Pipe::Kind::navigationRequest; });
        connection.send ({ Pipe::Kind::navigationDecision, asked->id, { "1" } });

        ASSERT_TRUE (pumpMessagesUntil ([&] { return count (Pipe::Kind::loadFinished) == 1 && count (Pipe::Kind::scriptMessage) == 1; }, generousMs));
        const auto ran = std::find_if (received.begin(), received.end(), [] (const Pipe::Frame& f) { return f.kind == Pipe::Kind::scriptMessage; });
        EXPECT_EQ (ran->field (0), "ran");
        EXPECT_EQ (count (Pipe::Kind::resourceRequest), 0) << "a request waited for the message thread";
        EXPECT_EQ (servedOnTheMessageThread.load(), 0);
    }
}

// A navigation the plug-in asks for carries its decision: the helper loads, or
// refuses, at once, without asking back. One it sends undecided is asked back.
TEST (WebViewEndToEnd, ANavigationSentDecidedIsNotAskedBack)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto provide = [] (const juce::String& path) -> std::optional<Resource> {
        if (path != "/")
            return std::nullopt;
        return textResource ("<!doctype html><p>page</p>", "text/html");
    };

    struct Case
    {
        std::vector<std::string> navigate;
        bool loads;
        bool asksBack;
    };

    const std::string root = Pipe::resourceRoot;

    for (const auto& c : { Case { { root, "1" }, true, false }, Case { { root, "0" }, false, false }, Case { { root }, true, true } })
    {
        SCOPED_TRACE (c.navigate.size() > 1 ? c.navigate[1] : "undecided");
        std::vector<Pipe::Frame> received;
        HelperConnection connection ([&] (Pipe::Frame f) { received.push_back (std::move (f)); }, nullptr);
        connection.setAnswerer (answerResourcesFrom (provide));
        ASSERT_TRUE (connection.start (juce::File (VARLO_WEBVIEW_HELPER_PATH)));
        const auto count = [&] (Pipe::Kind kind) {
            return std::count_if (received.begin(), received.end(), [kind] (const Pipe::Frame& f) { return f.kind == kind; });
        };

        connection.send ({ Pipe::Kind::init, 0, {} });
        connection.send ({ Pipe::Kind::navigate, 0, c.navigate });

        if (c.asksBack)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return count (Pipe::Kind::navigationRequest) == 1; }, generousMs));
            const auto asked = std::find_if (received.begin(), received.end(), [] (const Pipe::Frame& f) { return f.kind == Pipe::Kind::navigationRequest; });
            EXPECT_EQ (asked->field (0), root);
            connection.send ({ Pipe::Kind::navigationDecision, asked->id, { "1" } });
        }

        if (c.loads)
            ASSERT_TRUE (pumpMessagesUntil ([&] { return count (Pipe::Kind::loadFinished) == 1; }, generousMs));
        else
            pumpMessagesUntil ([] { return false; }, 2000);

        const auto finished = std::find_if (received.begin(), received.end(), [] (const Pipe::Frame& f) { return f.kind == Pipe::Kind::loadFinished; });
        EXPECT_EQ (count (Pipe::Kind::loadFinished), c.loads ? 1 : 0);
        if (c.loads)
            EXPECT_EQ (finished->field (0), root);
        EXPECT_EQ (count (Pipe::Kind::navigationRequest), c.asksBack ? 1 : 0);
    }
}

// A browser that refuses its own page never shows it, and is asked once.
TEST (WebViewEndToEnd, ABrowserRefusingItsOwnPageNeverLoadsIt)
{
    // Xvfb runs no window manager: JUCE's look-ups of its atoms fail harmlessly.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceInit;

    struct Refusing : TestBrowser
    {
        using TestBrowser::TestBrowser;
        bool pageAboutToLoad (const juce::String& url) override
        {
            asked.add (url);
            return false;
        }
    };

    std::atomic<int> served { 0 };
    const auto options = realHelperOptions().withResourceProvider ([&served] (const juce::String&) -> std::optional<Resource> {
        ++served;
        return textResource ("<p>never</p>", "text/html");
    });

    juce::Component window;
    window.setSize (400, 300);
    window.addToDesktop (0);
    window.setVisible (true);
    Refusing browser (options);
    window.addAndMakeVisible (browser);
    browser.setBounds (window.getLocalBounds());
    browser.goToURL (WebBrowserComponent::getResourceProviderRoot());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.getNumChildComponents() > 0; }, generousMs)) << "the helper's window was not embedded";
    pumpMessagesUntil ([] { return false; }, 2000);
    EXPECT_EQ (browser.asked, juce::StringArray { WebBrowserComponent::getResourceProviderRoot() });
    EXPECT_TRUE (browser.loaded.isEmpty());
    EXPECT_EQ (served.load(), 0);
}
