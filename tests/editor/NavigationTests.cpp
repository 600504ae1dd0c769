/*
 * Checks that the web view allows navigation only to the exact resource provider root. The check
 * runs both through the browser's pageAboutToLoad override and through the static
 * isAllowedNavigation. Any added path, query or fragment, a change of case, surrounding whitespace
 * or another scheme is refused.
 */
#include "editor/PluginEditorWebView.h"

#include <gtest/gtest.h>

using Browser = PluginEditorWebView::WebViewBrowser;

TEST (EditorNavigation, OnlyTheExactRootLoads)
{
    const auto root = Browser::getResourceProviderRoot();
    // The cases build on the root by appending to it or dropping its last character, so it must
    // end in a slash.
    ASSERT_TRUE (root.endsWith ("/"));

    struct Case
    {
        juce::String url;
        bool allowed;
    };

    const Case cases[] = {
        { root, true },
        { root + "varlo-webview.html", false },
        { root + "?reload=1", false },
        { root + "#top", false },
        { root + "fonts/Rajdhani-Bold.ttf", false },
        { root.dropLastCharacters (1), false },
        { root.toUpperCase(), false },
        { root + "/", false },
        { " " + root, false },
        { root + " ", false },
        { "about:blank", false },
        { "https://dorvane.com/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "", false },
    };

    // Through the override itself, as the web view asks it.
    Browser browser (Browser::Options {}.withHelperExecutable (juce::File ("/nonexistent/varlo-webview-helper")));

    // The override and the static check must agree on every case.
    for (const auto& c : cases)
    {
        EXPECT_EQ (browser.pageAboutToLoad (c.url), c.allowed) << c.url;
        EXPECT_EQ (Browser::isAllowedNavigation (c.url), c.allowed) << c.url;
    }
}
