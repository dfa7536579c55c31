/*
 * Reads the last position report in a text, so "#1,2#30,40" gives 30 and 40.
 */
#include "reporttext.h"

namespace {
constexpr std::size_t kMaxPart = 255;
}  // namespace

ReportText ReadReportText(std::string_view text) {
  text = text.substr(text.rfind('#') + 1);  // npos + 1 == 0: no "#" keeps the whole text
  const std::size_t comma = text.find(',');
  // The 255 limit applies only without a comma; a part before one is passed whole.
  ReportText report{ReadIntText(text.substr(0, comma == std::string_view::npos ? kMaxPart : comma)),
                    {false, 0}};
  if (report.ist.valid && comma != std::string_view::npos)
    report.soll = ReadIntText(text.substr(comma + 1, kMaxPart));
  return report;
}
