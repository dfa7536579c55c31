// The host's position report reader: a report it reads is one it could have formed (its
// numbers formed again read back the same), the client reads the same numbers from it,
// and every pair of numbers survives the round trip through the report's form.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "check.h"
#include "protocol.h"
#include "reporttext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto report = protocol::ParsePositionReport(text);
  if (report) {
    FUZZ_CHECK(protocol::LooksLikePositionReport(text));
    const auto again =
        protocol::ParsePositionReport(protocol::FormatPositionReport(report->position, report->target));
    FUZZ_CHECK(again && again->position == report->position && again->target == report->target);
  }
  // One report in one message, as the client receives it: both programs read it alike.
  if (size <= protocol::kMaxMessage && protocol::LooksLikePositionReport(text) &&
      text.find('#', 1) == std::string_view::npos) {
    const ReportText client = ReadReportText(text);
    FUZZ_CHECK(report.has_value() == (client.ist.valid && client.soll.valid));
    if (report) FUZZ_CHECK(client.ist.value == report->position && client.soll.value == report->target);
  }
  if (size >= 8) {
    std::int32_t position, target;
    std::memcpy(&position, data, 4);
    std::memcpy(&target, data + 4, 4);
    const auto read = protocol::ParsePositionReport(protocol::FormatPositionReport(position, target));
    FUZZ_CHECK(read && read->position == position && read->target == target);
  }
  return 0;
}
