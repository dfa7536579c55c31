/*
 * Writes and reads the position report, a "#" followed by position and target with a comma
 * between, so position 120 and target 90 travel as "#120,90".
 */
#include "protocol.h"

#include "inttext.h"

namespace protocol {

std::string FormatPositionReport(std::int32_t position, std::int32_t target) {
  return "#" + std::to_string(position) + "," + std::to_string(target);
}

bool LooksLikePositionReport(std::string_view text) {
  return !text.empty() && text.front() == '#';
}

std::optional<PositionReport> ParsePositionReport(std::string_view text) {
  if (!LooksLikePositionReport(text)) return std::nullopt;
  text.remove_prefix(1);
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Split at the first comma; both halves must be valid integers, or the whole report is refused.
  IntText position = ReadIntText(text.substr(0, comma));
  IntText target = ReadIntText(text.substr(comma + 1));
  if (!position.valid || !target.valid) return std::nullopt;
  return PositionReport{position.value, target.value};
}

}  // namespace protocol
