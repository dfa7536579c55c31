/*
 * Forms position reports and reads them back, refusing a text without the "#", the comma or two
 * valid integers.
 */
#include "protocol.h"

#include <charconv>

#include "inttext.h"

namespace protocol {

std::string FormatPositionReport(std::int32_t position, std::int32_t target) {
  // "#", two int32 of at most 11 characters each, ","; short enough to need no heap.
  char buffer[1 + 11 + 1 + 11];
  buffer[0] = '#';
  // -2147483648 takes all 11 characters, buffer[1] to buffer[11], which puts the comma at index 12
  // at the latest and leaves 11 for the target.
  char* comma = std::to_chars(buffer + 1, buffer + 12, position).ptr;
  *comma = ',';
  char* end = std::to_chars(comma + 1, comma + 12, target).ptr;
  return std::string(buffer, end);
}

bool LooksLikePositionReport(std::string_view text) {
  return !text.empty() && text.front() == '#';
}

std::optional<PositionReport> ParsePositionReport(std::string_view text) {
  if (!LooksLikePositionReport(text)) return std::nullopt;
  text.remove_prefix(1);
  // Splits at the first comma: "#10,20,30" gives "20,30" as the target's text.
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  IntText position = ReadIntText(text.substr(0, comma));
  IntText target = ReadIntText(text.substr(comma + 1));
  if (!position.valid || !target.valid) return std::nullopt;
  return PositionReport{position.value, target.value};
}

}  // namespace protocol
