// The client's position report reader: only the last report of a text counts, whatever
// comes before it; a number it reads as valid is the integer reader's value of the text
// before (or after) the first comma; and every report the host forms reads back.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "inttext.h"
#include "protocol.h"
#include "reporttext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = "#" + std::string(reinterpret_cast<const char*>(data), size);
  const ReportText got = ReadReportText(text);
  const std::string_view last = std::string_view(text).substr(text.rfind('#') + 1);
  const std::size_t comma = last.find(',');
  const IntText ist = ReadIntText(last.substr(0, comma == std::string_view::npos ? 255 : comma));
  FUZZ_CHECK(got.ist.valid == ist.valid && got.ist.value == ist.value);
  if (!ist.valid || comma == std::string_view::npos) {
    FUZZ_CHECK(!got.soll.valid && got.soll.value == 0);
  } else {
    const IntText soll = ReadIntText(last.substr(comma + 1, 255));
    FUZZ_CHECK(got.soll.valid == soll.valid && got.soll.value == soll.value);
  }

  if (size >= 8) {  // anything before the host's report does not matter
    std::int32_t position, target;
    std::memcpy(&position, data, 4);
    std::memcpy(&target, data + 4, 4);
    const ReportText read = ReadReportText(text + protocol::FormatPositionReport(position, target));
    FUZZ_CHECK(read.ist.valid && read.ist.value == position);
    FUZZ_CHECK(read.soll.valid && read.soll.value == target);
  }
  return 0;
}
