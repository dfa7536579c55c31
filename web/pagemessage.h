#pragma once
// What a logged-in page may send over its WebSocket, read without Qt. A message is one
// short text: "goto N" (N whole degrees, 0 to 360, plain decimal), "stop", "left",
// "right" or "take" (take control). Anything else, also with a blank too many, is refused.
#include <cstddef>
#include <optional>
#include <string_view>

namespace web {

inline constexpr std::size_t kMaxPageMessage = 32;

enum class PageCommand { Goto, Stop, Left, Right, TakeControl };

struct PageMessage {
  PageCommand command = PageCommand::Stop;
  int angle = 0;  // Goto only
};

std::optional<PageMessage> ReadPageMessage(std::string_view text);

}  // namespace web
