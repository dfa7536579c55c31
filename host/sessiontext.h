#pragma once
// What the host's session does with a logged-in connection's texts and with the notices,
// apart from its sockets and widgets: which texts switch the running reports, how a text
// that holds the password is logged, and which notices are shown and sent. Qt-free.
#include <optional>
#include <string>
#include <string_view>

#include "protocol.h"

namespace session {

// Shown in the log wherever the password itself would be.
inline constexpr std::string_view kHiddenPassword = "********";

enum class Command {
  kSendChanges,  // "Position laufend senden" on; reply "ok"
  kNoChanges,    // off; reply "ok"
  kExecute,      // any other text: the command interpreter's
};
Command CommandOf(std::string_view text);

// `text` as the log shows it: every occurrence of `hidden` (the password that a logged-in
// client sent again; empty: none) as kHiddenPassword.
std::string Shown(std::string_view text, std::string_view hidden);

struct NoticeRoute {
  // A report with two integers: shown in the Ist and Soll fields.
  std::optional<protocol::PositionReport> report;
  bool send = false;  // logged and sent (to the connection it answers, or to the client)
};
// A notice's text (cut to the longest message) with its letter. `peer`: the notice answers
// a connection's command, or a client is logged in. A report goes out unless its letter
// says the motor runs ('L', 'R') while running reports are off (`sendChanges`); a text
// beginning with "#" that holds no two integers goes nowhere; any other non-empty text
// goes out.
NoticeRoute RouteNotice(char letter, std::string_view text, bool peer, bool sendChanges);

}  // namespace session
