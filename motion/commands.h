#pragma once
// The command interpreter of the client protocol and the window's buttons. The rotator
// port drives the same motion core through its own backend (rotator/motorrotator.h).
#include <cstddef>
#include <string>
#include <string_view>

#include "motinter.h"

namespace motinter {

// Executes one command text (8-bit bytes, at most 255). `reply` is set (cut to
// `maxReply`). Returns false when the command was refused. A move it starts is recorded
// as started by `source`.
bool ExecuteCommand(std::string_view command, std::string& reply, std::size_t maxReply,
                    std::string_view source = kClientSource);

}  // namespace motinter
