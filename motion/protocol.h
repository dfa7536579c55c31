#pragma once
// The host's texts of the client-host protocol, and the forming and reading of a
// position report "#position,target". Messages are unframed 8-bit texts of at most 255.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr std::size_t kMaxMessage = 255;
inline constexpr std::string_view kSendChanges = "SendChanges";
inline constexpr std::string_view kNoChanges = "NoChanges";
inline constexpr std::string_view kOk = "ok";
// Shown after an angle, and allowed once at the end of a target ("N90\xB0").
inline constexpr char kDegreeSign = '\xB0';

struct PositionReport {
  std::int32_t position;
  std::int32_t target;
};

// "#" + position + "," + target, in plain decimal.
std::string FormatPositionReport(std::int32_t position, std::int32_t target);
// Whether the text is a report at all (it begins with "#").
bool LooksLikePositionReport(std::string_view text);
// The two numbers of "#pos,target" when both have the integer text form; nullopt
// otherwise (also without a comma).
std::optional<PositionReport> ParsePositionReport(std::string_view text);

}  // namespace protocol
