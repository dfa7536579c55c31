#include "protocol.h"

namespace protocol {

std::string FormatPositionReport(std::int32_t position, std::int32_t target) {
  return "#" + std::to_string(position) + "," + std::to_string(target);
}

bool LooksLikePositionReport(std::string_view text) {
  return !text.empty() && text.front() == '#';
}

std::optional<PositionReport> ParsePositionReport(std::string_view) { return std::nullopt; }

}  // namespace protocol
