#include "commands.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "inttext.h"
#include "motinter.h"
#include "protocol.h"
#include "sharedmoves.h"

namespace motinter {

namespace {

// Appends as much of `text` as still fits into a reply of at most `maxReply` bytes.
void AppendCut(std::string& reply, std::string_view text, std::size_t maxReply) {
  // Also keeps the subtraction below from wrapping around. With 8 bytes written and a limit of 10,
  // two more are taken.
  if (reply.size() >= maxReply) return;
  reply.append(text.substr(0, maxReply - reply.size()));
}

char CommandLetter(std::string_view command) {
  if (command.empty()) return '\0';
  const char c = command.front();
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string DecimalText(std::int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room.
  char buffer[16];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

bool ExecuteCommand(std::string_view command, std::string& reply, std::size_t maxReply,
                    std::string_view source) {
  reply.clear();
  const char letter = CommandLetter(command);
  // substr(1) throws on an empty view, hence the test.
  std::string_view numberPart = command.empty() ? std::string_view() : command.substr(1);

  const bool hasNumber = !numberPart.empty();
  std::int32_t number = 0;
  if (hasNumber) {
    // Cut off for good, so the N replies below repeat the number without its degree sign.
    if (numberPart.back() == protocol::kDegreeSign) numberPart.remove_suffix(1);
    const IntText read = ReadIntText(numberPart);  // an empty rest is not valid either
    if (!read.valid) {
      AppendCut(reply, command, maxReply);
      AppendCut(reply, " huch, wat dat", maxReply);
      return false;
    }
    number = read.value;
  }

  // Read before the switch, because S reports the state the motor was in when the stop arrived.
  const char stateBefore = MotorState.load();
  switch (letter) {
    case 'L':
      // Set before the move starts, so that the move begins with the new pause.
      if (hasNumber) SetPulsePause(number);
      StartLimitMove(Limit::kLeft, source);
      AppendCut(reply, "ok, Links", maxReply);
      break;
    case 'R':
      if (hasNumber) SetPulsePause(number);
      StartLimitMove(Limit::kRight, source);
      AppendCut(reply, "ok, Rechts", maxReply);
      break;
    case 'N': {
      if (!hasNumber) {
        AppendCut(reply, "pos fehlt", maxReply);
        return false;
      }
      const std::optional<std::int32_t> target = CommandTarget(number);
      if (!target) {
        // Only with Overlap: a heading that a travel of less than a turn does not reach.
        AppendCut(reply, "Richtung ", maxReply);
        AppendCut(reply, numberPart, maxReply);
        AppendCut(reply, " au\xDF" "erhalb des Fahrbereichs (" + DecimalText(MaxLeftPos.load()) +
                             " bis " + DecimalText(MaxRightPos.load()) + ")",
                  maxReply);
        return false;
      }
      StartMove(*target, source);
      AppendCut(reply, "ok Goto ", maxReply);
      AppendCut(reply, numberPart, maxReply);
      break;
    }
    case 'P': {
      std::int32_t position = 0;
      ReadPosition(position);
      ReportPosition(position, Target.load(), '?');
      // The position goes out through ReportPosition; the reply itself stays empty.
      break;
    }
    case 'S': {
      const StopResult stop = StopAndReport(StopOrder::kSettleReadOff);
      // State L and position 123 give "ok, Stop L123". Without motorOff the reply stays empty, yet
      // the command counts as executed.
      if (stop.motorOff) {
        AppendCut(reply, "ok, Stop ", maxReply);
        AppendCut(reply, std::string_view(&stateBefore, 1), maxReply);
        AppendCut(reply, DecimalText(stop.position), maxReply);
      }
      break;
    }
    case 'V':
      // V without a number changes nothing and, like V with one, leaves the reply empty.
      if (hasNumber) SetPulsePause(number);
      break;
    default:
      AppendCut(reply, "??", maxReply);
      break;
  }
  return true;
}

}  // namespace motinter
