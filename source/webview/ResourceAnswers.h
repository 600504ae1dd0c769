#pragma once

#include "webview/BrowserOptions.h"
#include "webview/HelperConnection.h"

#include <cstdint>
#include <optional>

namespace VarloWeb
{

/** The helper's answer to its resource request `id`: the resource, or a 404
    for none (or one too large for the channel). */
Pipe::Frame resourceReply (std::uint32_t id, const std::optional<Resource>& resource);

/** Answers the helper's resource requests under the resource root from
    `provider` on the connection's I/O thread, as they arrive, so a page loads
    without waiting for the host to run the message thread (an LV2 host runs it
    only as often as it calls the editor's idle). The provider must be callable
    on any thread. */
HelperConnection::Answerer answerResourcesFrom (ResourceProvider provider);

} // namespace VarloWeb
