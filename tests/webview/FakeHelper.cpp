// A stand-in for the web view helper that speaks the channel's frames without a
// display, so the browser component's handling of a helper that answers, dies
// or hangs can be tried in the plain test run. What it does is chosen by
// VARLO_FAKE_HELPER (inherited from the test). Like the real helper it says
// "ready" as soon as it starts, before any frame.
//   "answer"  answers navigations with "pageUnloaded" and
//             "loadFinished", evaluations with "1"/"42"; the script "post:<text>"
//             makes it post <text> as a page message, "hold" is never answered
//   "stop"    reads init, then stops itself (SIGSTOP), as a hung helper would
// With VARLO_FAKE_HELPER_SAID_READY set, it creates that file once "ready" is
// on its way, so a test can wait for it instead of for a while.

#include "webview/PipeProtocol.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace wire = VarloWeb::Pipe;

namespace
{
constexpr int channel = 3;

void send (const wire::Frame& frame)
{
    const auto bytes = wire::encode (frame);

    for (std::size_t done = 0; done < bytes.size();)
    {
        const auto n = ::send (channel, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

        if (n <= 0)
            std::_Exit (1);

        done += static_cast<std::size_t> (n);
    }
}

void answer (const wire::Frame& frame, const std::string& mode)
{
    switch (frame.kind)
    {
        case wire::Kind::init:
            if (mode == "stop")
                ::raise (SIGSTOP);
            break;

        case wire::Kind::navigate:
            send ({ wire::Kind::pageUnloaded, 0, {} });
            send ({ wire::Kind::loadFinished, 0, { frame.field (0) } });
            break;

        case wire::Kind::evaluate:
        {
            const auto& script = frame.field (0);

            if (script.rfind ("post:", 0) == 0)
                send ({ wire::Kind::scriptMessage, 0, { script.substr (5) } });
            else if (frame.id != 0 && script != "hold")
                send ({ wire::Kind::evaluateResult, frame.id, { "1", "42" } });
            break;
        }

        default:
            break;
    }
}
} // namespace

int main()
{
    const char* modeText = std::getenv ("VARLO_FAKE_HELPER");
    const std::string mode = modeText != nullptr ? modeText : "answer";
    wire::Decoder decoder;
    char buffer[65536];
    send ({ wire::Kind::ready, 0, { "0" } });

    if (const char* saidReady = std::getenv ("VARLO_FAKE_HELPER_SAID_READY"))
        if (auto* f = std::fopen (saidReady, "w"))
            std::fclose (f);

    for (;;)
    {
        const auto n = ::read (channel, buffer, sizeof (buffer));

        if (n <= 0 || ! decoder.feed (buffer, static_cast<std::size_t> (n)))
            return 0;

        while (auto frame = decoder.next())
            answer (*frame, mode);
    }
}
