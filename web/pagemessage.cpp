/*
 * Maps one page message to a command by exact comparison, so other case, stray blanks or trailing
 * text make it no message; only "goto " carries a number, read digit by digit.
 */
#include "pagemessage.h"

namespace web {

std::optional<PageMessage> ReadPageMessage(std::string_view text) {
  if (text.size() > kMaxPageMessage) return std::nullopt;
  if (text == "stop") return PageMessage{PageCommand::Stop};
  if (text == "left") return PageMessage{PageCommand::Left};
  if (text == "right") return PageMessage{PageCommand::Right};
  if (text == "take") return PageMessage{PageCommand::TakeControl};
  constexpr std::string_view kGoto = "goto ";
  if (!text.starts_with(kGoto)) return std::nullopt;
  const std::string_view digits = text.substr(kGoto.size());
  // At most three digits, no sign, no leading zero but for 0 itself.
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0'))
    return std::nullopt;
  int angle = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    angle = angle * 10 + (c - '0');
  }
  // Three digits reach 999 at most, so one check after the loop is enough: 360 passes, 361 does
  // not.
  if (angle > 360) return std::nullopt;
  return PageMessage{PageCommand::Goto, angle};
}

}  // namespace web
