#include "TestSupport.h"
#include "webview/WebBrowserComponent.h"

#include <gtest/gtest.h>

using namespace varlo::web;
using namespace varlo::web::test;

TEST (WebBrowserComponent, WithoutItsHelperEvaluationsFailInsteadOfHanging)
{
    WebBrowserComponent browser (WebBrowserComponent::Options {}
                                     .withNativeIntegrationEnabled()
                                     .withHelperExecutable (juce::File ("/nonexistent/varlo-webview-helper")));

    EXPECT_EQ (browser.getHelperProcessId(), -1);
    browser.goToURL (WebBrowserComponent::getResourceProviderRoot());

    std::optional<WebBrowserComponent::EvaluationResult> answer;
    browser.evaluateJavascript ("1 + 1", [&] (WebBrowserComponent::EvaluationResult r) { answer = std::move (r); });
    EXPECT_FALSE (answer.has_value()) << "answers always arrive asynchronously";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ (answer->getResult(), nullptr);
    ASSERT_NE (answer->getError(), nullptr);
}
