// Rewrites fixtures/bridge-conversation.json after an intended change of the
// protocol. A command of its own, never part of the test run:
//   build/tests/webview/varlo_webview_fixture_update

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace VarloWeb::Test;

TEST (ProtocolFixtureUpdate, RewritesTheRecordedConversation)
{
    const auto text = recordConversation();
    ASSERT_FALSE (HasFailure()) << "the conversation breaks its own checks; the fixture is left as it was";
    ASSERT_TRUE (conversationFixture().replaceWithText (text, false, false, "\n"));
    std::cout << "wrote " << conversationFixture().getFullPathName() << std::endl;
}
