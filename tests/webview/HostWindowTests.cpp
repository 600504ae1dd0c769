// The editor inside a host's window, as a plug-in host embeds it: which of the
// host's windows gets the keys the page leaves to the host, and that nothing of
// ours hands the host an X error when a window went away (a host's handler may
// end the host: GTK 2's does). Needs an X display (ctest: webview_end_to_end).

// Before Xlib's headers, whose None would clash with GoogleTest's.
#include <gtest/gtest.h>

// The X11 headers come with JUCE's own X11 wrappers only when asked for first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "TestSupport.h"
#include "webview/HostKeys.h"
#include "webview/WebBrowserComponent.h"
#include "webview/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

using namespace VarloWeb;
using namespace VarloWeb::Test;

namespace
{
constexpr int generousMs = 30000;
// JUCE undefines Xlib's KeyPress (it clashes with juce::KeyPress): its value is 2.
constexpr int xKeyPress = 2;

// The process's X error handler as a host installs it. GTK 2's ends the host on
// any error; this one keeps the request codes of the errors about windows that
// are gone, so a test can tell that none of ours got there. (JUCE also asks for
// window manager atoms that a bare X server lacks; those errors are not counted.)
struct HostErrorHandler
{
    HostErrorHandler()
    {
        requests().clear();
        previous = XSetErrorHandler (record);
    }
    ~HostErrorHandler() { XSetErrorHandler (previous); }

    static std::vector<int>& requests()
    {
        static std::vector<int> codes;
        return codes;
    }

    static int record (Display*, XErrorEvent* error)
    {
        if (error->error_code == BadWindow || error->error_code == BadDrawable)
            requests().push_back (error->request_code);

        return 0;
    }

    XErrorHandler previous;
};

// The host, on its own connection: a top-level window in a frame, as a
// reparenting window manager puts it (which marks it with WM_STATE), or as an
// unmanaged window within the frame.
struct HostWindows
{
    explicit HostWindows (bool managed) : display (openDisplay())
    {
        frame = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 520, 440, 0, 0, 0);
        client = XCreateSimpleWindow (display, frame, 10, 30, 500, 400, 0, 0, 0);

        if (managed)
        {
            const auto wmState = XInternAtom (display, "WM_STATE", False);
            const long normalState[] = { 1, 0 };
            XChangeProperty (display, client, wmState, wmState, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (normalState), 2);
        }

        XSelectInput (display, frame, KeyPressMask);
        XSelectInput (display, client, KeyPressMask);
        XMapWindow (display, client);
        XMapWindow (display, frame);
        XSync (display, False);
    }

    ~HostWindows()
    {
        if (frame != 0)
            XDestroyWindow (display, frame);

        XCloseDisplay (display);
    }

    // The host's own connection. A display server busy with other clients can
    // turn a connection away for a moment: asked again, it answers.
    static Display* openDisplay()
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (auto* opened = XOpenDisplay (nullptr))
            {
                if (attempt > 0)
                    std::cerr << "the host's X connection opened at attempt " << attempt + 1 << "\n";

                return opened;
            }

            juce::Thread::sleep (100);
        }

        throw std::runtime_error ("the host's X connection could not be opened");
    }

    // The host closes its window, with whatever is embedded in it.
    void close()
    {
        XDestroyWindow (display, frame);
        XSync (display, False);
        gone = frame;
        frame = client = 0;
    }

    // What a window manager does to a window it minimises: marks it iconic in
    // WM_STATE, and unmaps it unless it keeps it mapped (for its thumbnails).
    void setIconic (bool iconic, bool unmap)
    {
        const auto wmState = XInternAtom (display, "WM_STATE", False);
        const long state[] = { iconic ? 3 : 1, 0 };
        XChangeProperty (display, client, wmState, wmState, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (state), 2);

        if (unmap)
        {
            if (iconic)
                XUnmapWindow (display, frame);
            else
                XMapWindow (display, frame);
        }

        XSync (display, False);
    }

    // The windows that received a key press within forMs.
    std::vector<Window> keyPressesWithin (int forMs)
    {
        std::vector<Window> windows;
        pumpMessagesUntil ([&] {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == xKeyPress)
                    windows.push_back (event.xkey.window);
            }
            return false;
        },
                           forMs);
        return windows;
    }

    Display* display;
    Window frame = 0, client = 0, gone = 0;
};

// The plug-in's editor window, embedded in the host's.
struct EmbeddedEditor
{
    explicit EmbeddedEditor (Window parent)
    {
        component.setSize (400, 300);
        component.addToDesktop (0, reinterpret_cast<void*> (parent));
        component.setVisible (true);
        pumpMessagesUntil ([] { return false; }, 200);
    }

    juce::Component component;
};

bool processHasEnded (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}
} // namespace

TEST (HostWindow, KeysLeftToTheHostGoToTheWindowItsWindowManagerManages)
{
    HostErrorHandler errors;
    juce::ScopedJuceInitialiser_GUI juceInit;

    for (const bool managed : { true, false })
    {
        SCOPED_TRACE (managed ? "a managed window in its frame" : "no window manager");
        HostWindows host (managed);
        EmbeddedEditor editor (host.client);
        const auto expected = managed ? host.client : host.frame;

        EXPECT_EQ (findHostTopLevelWindow (juce::XWindowSystem::getInstance()->getDisplay(),
                                           reinterpret_cast<::Window> (editor.component.getPeer()->getNativeHandle())),
                   expected);
        EXPECT_TRUE (sendKeyToHostWindow (editor.component, XK_space, 0, true));
        EXPECT_EQ (host.keyPressesWithin (1500), std::vector<Window> { expected });
    }

    EXPECT_TRUE (HostErrorHandler::requests().empty());
}

TEST (HostWindow, AKeyForAHostWhoseWindowIsGoneIsDroppedWithoutAnXError)
{
    HostErrorHandler errors;
    juce::ScopedJuceInitialiser_GUI juceInit;
    HostWindows host (true);
    EmbeddedEditor editor (host.client);

    // The host closes its window (ours inside it goes too) while a key for it is on its way.
    host.close();
    EXPECT_FALSE (sendKeyToHostWindow (editor.component, XK_space, 0, true));
    EXPECT_FALSE (sendKeyToHostWindow (editor.component, XK_space, 0, false));
    callWithXErrorsTrapped ([] {}); // waits for every request of ours to be answered

    // JUCE may paint the editor's gone window meanwhile (no plug-in instance
    // lives here to quiet that); what the key's way to the host asks must not
    // reach the host's handler.
    const auto keyRequestErrors = [] {
        const auto& requests = HostErrorHandler::requests();
        return std::count_if (requests.begin(), requests.end(), [] (int request) {
            return request == X_QueryTree || request == X_SendEvent || request == X_GetProperty
                   || request == X_GetWindowAttributes;
        });
    };
    EXPECT_EQ (keyRequestErrors(), 0) << "an X error reached the host";

    // The same question outside a trap does reach the host's handler.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (host.display, host.gone, &root, &parent, &children, &count);
    XSync (host.display, False);
    EXPECT_EQ (keyRequestErrors(), 1);
    EXPECT_EQ (HostErrorHandler::requests().back(), X_QueryTree);
}

TEST (HostWindow, WhilePluginInstancesLiveJucesXErrorsNeverReachTheHost)
{
    HostErrorHandler errors;
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    HostWindows host (true);
    const auto window = host.client;
    host.close();

    const auto askAboutTheGoneWindow = [&] (Display* display) {
        XWindowAttributes attributes;
        XGetWindowAttributes (display, window, &attributes);
        XSync (display, False);
    };

    {
        QuietJuceXErrors first;
        {
            QuietJuceXErrors second;
            askAboutTheGoneWindow (juceDisplay);
        }
        askAboutTheGoneWindow (juceDisplay);
        EXPECT_TRUE (HostErrorHandler::requests().empty());

        // Another connection's errors are the host's business.
        askAboutTheGoneWindow (host.display);
        EXPECT_EQ (HostErrorHandler::requests(), std::vector<int> { X_GetWindowAttributes });
    }

    // With the last instance gone, the host's handler is in force again.
    askAboutTheGoneWindow (juceDisplay);
    EXPECT_EQ (HostErrorHandler::requests().size(), 2u);
}

TEST (HostWindow, AHelperWhoseWindowWentAwayIsLetGoWithoutAnXError)
{
    // The helper (and with it the window embedded in ours) can die at any time:
    // closing the editor before the plug-in has noticed, or after it has shown
    // the page again in a new helper, hands the host no X error.
    for (const bool closeAtOnce : { true, false })
    {
        SCOPED_TRACE (closeAtOnce ? "closed before it is noticed" : "closed after a new helper took over");
        HostErrorHandler errors;
        juce::ScopedJuceInitialiser_GUI juceInit;
        HostWindows host (true);
        EmbeddedEditor editor (host.client);

        auto browser = std::make_unique<WebBrowserComponent> (BrowserOptions {}
                                                                  .withNativeIntegrationEnabled()
                                                                  .withHelperExecutable (juce::File (VARLO_WEBVIEW_HELPER_PATH)));
        editor.component.addAndMakeVisible (*browser);
        browser->setBounds (editor.component.getLocalBounds());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return browser->getNumChildComponents() > 0; }, generousMs)) << "the helper's window was never embedded";

        const auto helper = browser->getHelperProcessId();
        ASSERT_GT (helper, 0);
        ASSERT_EQ (::kill (helper, SIGKILL), 0);
        // Its X connection closes with it, and the X server destroys its windows.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return closeAtOnce ? processHasEnded (helper) : browser->getHelperProcessId() != helper; }, generousMs));
        XSync (host.display, False);

        if (! closeAtOnce)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return browser->getNumChildComponents() > 0 && browser->getHelperProcessId() > 0; }, generousMs))
                << "the page was not shown again";
        }

        browser.reset();
        callWithXErrorsTrapped ([] {});
        EXPECT_TRUE (HostErrorHandler::requests().empty()) << "X errors reached the host, first request code "
                                                           << (HostErrorHandler::requests().empty() ? 0 : HostErrorHandler::requests()[0]);
    }
}

//==============================================================================
namespace
{
struct UnloadCount : WebViewLifetimeListener
{
    void webViewConstructed (PageBridge&) override {}
    void webViewDestructed (PageBridge&) override {}
    void webViewPageUnloaded (PageBridge&) override { ++unloads; }
    int unloads = 0;
};

// A page that says where it stands, and a record of its loads and unloads (the
// listener is made before the browser that tells it).
struct HiddenPageBrowser : UnloadCount, WebBrowserComponent
{
    HiddenPageBrowser()
        : WebBrowserComponent (BrowserOptions {}
                                   .withNativeIntegrationEnabled()
                                   .withHelperExecutable (juce::File (VARLO_WEBVIEW_HELPER_PATH))
                                   .withWebViewLifetimeListener (static_cast<UnloadCount*> (this))
                                   .withResourceProvider ([] (const juce::String& path) -> std::optional<Resource> {
                                       if (path != "/")
                                           return std::nullopt;

                                       Resource r;
                                       for (auto c : std::string ("<!doctype html><body>shown</body>"))
                                           r.data.push_back (static_cast<std::byte> (c));
                                       r.mimeType = "text/html";
                                       return r;
                                   }))
    {
        goToURL (getResourceProviderRoot());
    }

    void pageFinishedLoading (const juce::String&) override { ++loads; }

    // The page's answer to a script, or "" when it has none (no page loaded).
    juce::String answer (const juce::String& script)
    {
        std::optional<EvaluationResult> result;
        evaluateJavascript (script, [&] (EvaluationResult r) { result = std::move (r); });
        pumpMessagesUntil ([&] { return result.has_value(); }, generousMs);
        return result.has_value() && result->getResult() != nullptr ? result->getResult()->toString() : juce::String();
    }

    bool showsThePage()
    {
        return pumpMessagesUntil ([this] {
            return getHelperProcessId() > 0 && getNumChildComponents() > 0
                   && answer ("document.body ? document.body.textContent : ''") == "shown";
        },
                                  generousMs);
    }

    int loads = 0;
};

struct Visibility
{
    const char* what;
    std::function<void (HostWindows&, juce::Component& editor, bool shown)> set;
};

const Visibility waysToHide[] = {
    // A host that only hides the editor's window: the editor stays, not showing.
    { "the editor hidden", [] (HostWindows&, juce::Component& editor, bool shown) { editor.setVisible (shown); } },
    { "the host's window unmapped", [] (HostWindows& host, juce::Component&, bool shown) {
         if (shown)
         {
             XMapWindow (host.display, host.frame);
         }
         else
         {
             XUnmapWindow (host.display, host.frame);
         }
         XSync (host.display, False);
     } },
    { "the host's window minimised", [] (HostWindows& host, juce::Component&, bool shown) { host.setIconic (! shown, true); } },
    { "the host's window minimised, kept mapped", [] (HostWindows& host, juce::Component&, bool shown) { host.setIconic (! shown, false); } },
};
} // namespace

TEST (HostWindow, AHiddenEditorLetsItsPageGoAndLoadsItAfreshWhenShownAgain)
{
    HostErrorHandler errors;
    juce::ScopedJuceInitialiser_GUI juceInit;
    HostWindows host (true);
    EmbeddedEditor editor (host.client);
    HiddenPageBrowser browser;
    editor.component.addAndMakeVisible (browser);
    browser.setBounds (editor.component.getLocalBounds());
    ASSERT_TRUE (browser.showsThePage());

    for (const auto& way : waysToHide)
    {
        SCOPED_TRACE (way.what);
        const auto helper = browser.getHelperProcessId();
        const auto loads = browser.loads, unloads = browser.unloads;

        way.set (host, editor.component, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.isPageUnloadedWhileHidden(); }, generousMs));
        EXPECT_EQ (browser.unloads, unloads + 1) << "what the page had open is closed";
        EXPECT_EQ (browser.getNumChildComponents(), 0);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return processHasEnded (helper); }, generousMs)) << "the helper went with its page";
        EXPECT_EQ (browser.answer ("1"), "") << "no page answers while hidden";

        // Hidden for a while, it stays unloaded: nothing starts a page behind the host's back.
        pumpMessagesUntil ([] { return false; }, 4 * WebBrowserComponent::visibilityCheckMs);
        EXPECT_EQ (browser.getHelperProcessId(), -1);
        EXPECT_EQ (browser.loads, loads);

        way.set (host, editor.component, true);
        EXPECT_TRUE (browser.showsThePage()) << "shown again, the page is back";
        EXPECT_EQ (browser.loads, loads + 1) << "loaded afresh";
        EXPECT_FALSE (browser.isPageUnloadedWhileHidden());
    }

    callWithXErrorsTrapped ([] {});
    EXPECT_TRUE (HostErrorHandler::requests().empty()) << "X errors reached the host";
}

TEST (HostWindow, AnEditorHiddenAndShownInQuickSuccessionEndsShowingItsPage)
{
    HostErrorHandler errors;
    juce::ScopedJuceInitialiser_GUI juceInit;
    HostWindows host (true);
    EmbeddedEditor editor (host.client);
    HiddenPageBrowser browser;
    editor.component.addAndMakeVisible (browser);
    browser.setBounds (editor.component.getLocalBounds());
    ASSERT_TRUE (browser.showsThePage());

    // Every way at every pace: hidden before its page went, shown before a new one loaded.
    juce::Random random (19);
    std::vector<int> helpers;

    for (int n = 0; n < 40; ++n)
    {
        const auto& way = waysToHide[static_cast<std::size_t> (n) % std::size (waysToHide)];
        helpers.push_back (browser.getHelperProcessId());
        way.set (host, editor.component, false);
        pumpMessagesUntil ([] { return false; }, random.nextInt (3 * WebBrowserComponent::visibilityCheckMs));
        way.set (host, editor.component, true);
        pumpMessagesUntil ([] { return false; }, random.nextInt (3 * WebBrowserComponent::visibilityCheckMs));
    }

    EXPECT_TRUE (browser.showsThePage());
    const auto shown = browser.getHelperProcessId();

    for (const auto pid : helpers)
        if (pid > 0 && pid != shown)
            EXPECT_TRUE (pumpMessagesUntil ([pid] { return processHasEnded (pid); }, generousMs)) << "helper " << pid << " is left running";

    callWithXErrorsTrapped ([] {});
    EXPECT_TRUE (HostErrorHandler::requests().empty()) << "X errors reached the host";
}
