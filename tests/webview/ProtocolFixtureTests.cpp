// The conversation the C++ side holds with the page today must equal the recorded
// fixture that the browser test replays over the real frontend library.

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace VarloWeb::Test;

TEST (ProtocolFixture, ConversationMatchesTheRecordedFixture)
{
    const auto text = recordConversation();
    EXPECT_EQ (conversationFixture().loadFileAsString(), text)
        << "the C++ side now speaks differently from the recorded fixture; if intended, run "
           "build/tests/webview/varlo_webview_fixture_update and rerun the browser test";
}
