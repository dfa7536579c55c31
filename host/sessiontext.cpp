/*
 * Classifies a client's text, masks the password for the log and decides where a notice goes, all
 * without stored state.
 */
#include "sessiontext.h"

namespace session {

Command CommandOf(std::string_view text) {
  if (text == protocol::kSendChanges) return Command::kSendChanges;
  if (text == protocol::kNoChanges) return Command::kNoChanges;
  return Command::kExecute;
}

std::string Shown(std::string_view text, std::string_view hidden) {
  if (hidden.empty()) return std::string(text);
  std::string shown;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(hidden, at);
    // Without a further match next is npos, and substr cuts the oversized length to the rest. With
    // "ab" hidden, "xaby" becomes "x********y".
    shown.append(text.substr(at, next - at));
    if (next == std::string_view::npos) break;
    shown.append(kHiddenPassword);
    at = next + hidden.size();
  }
  return shown;
}

NoticeRoute RouteNotice(char letter, std::string_view text, bool peer, bool sendChanges) {
  NoticeRoute route;
  if (protocol::LooksLikePositionReport(text)) {
    route.report = protocol::ParsePositionReport(text);
    const bool running = letter == 'L' || letter == 'R';
    // A report that failed to parse is never sent.
    route.send = route.report && peer && (sendChanges || !running);
  } else {
    route.send = !text.empty() && peer;
  }
  return route;
}

}  // namespace session
