// Runs the editor's end-to-end cases against one open editor with the real
// WebKitGTK helper and the real page. Needs an X display; ctest runs it through
// tests/webview/run-end-to-end.sh (Xvfb).

#include "EditorSession.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Hosts own X error handling; Xvfb runs no window manager, so JUCE's
    // window-manager look-ups fail harmlessly.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VarloTest::EditorSession::open();
        result = RUN_ALL_TESTS();
        VarloTest::EditorSession::close();
    }
    return result;
}
