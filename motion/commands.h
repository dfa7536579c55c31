#pragma once
// The command interpreter: every motor command, local or from the client, passes here.
#include <cstddef>
#include <string>
#include <string_view>

namespace motinter {

// Executes one command text (8-bit bytes, at most 255). `reply` is set (cut to
// `maxReply`). Returns false when the command was refused.
bool ExecuteCommand(std::string_view command, std::string& reply, std::size_t maxReply);

}  // namespace motinter
