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

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

using namespace varlo::web;
using namespace varlo::web::test;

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
    HostErrorHandler() { requests().clear(); previous = XSetErrorHandler (record); }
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

    // The windows that received a key press within forMs.
    std::vector<Window> keyPressesWithin (int forMs)
    {
        std::vector<Window> windows;
        pumpMessagesUntil ([&]
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == xKeyPress)
                    windows.push_back (event.xkey.window);
            }
            return false;
        }, forMs);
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
    EXPECT_TRUE (HostErrorHandler::requests().empty()) << "an X error reached the host";

    // The same question outside a trap does reach the host's handler.
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (host.display, host.gone, &root, &parent, &children, &count);
    XSync (host.display, False);
    EXPECT_EQ (HostErrorHandler::requests(), std::vector<int> { X_QueryTree });
}

TEST (HostWindow, WhilePluginInstancesLiveJucesXErrorsNeverReachTheHost)
{
    HostErrorHandler errors;
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    HostWindows host (true);
    const auto window = host.client;
    host.close();

    const auto askAboutTheGoneWindow = [&] (Display* display)
    {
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
