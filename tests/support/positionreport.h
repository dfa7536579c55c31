#pragma once
// The host's position reports "#position,target" as the tests read them out of what a peer
// received or a notice carried, where replies and reports run together ("ok, Stop
// S12#12,90#12,90"). Read here on their own, not with the programs' readers under test.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

struct Report {
  int position;
  int target;
};

// The last "#N,N" in `text` (each number decimal, with an optional '-'); nullopt if none.
inline std::optional<Report> LastReport(std::string_view text) {
  // One signed number at `at`, moving `at` behind it.
  const auto number = [&text](std::size_t& at) -> std::optional<int> {
    const std::size_t start = at + (at < text.size() && text[at] == '-');
    if (start >= text.size() || text[start] < '0' || text[start] > '9') return std::nullopt;
    int value = 0;
    const auto read = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (read.ec != std::errc()) return std::nullopt;
    at = std::size_t(read.ptr - text.data());
    return value;
  };
  std::optional<Report> last;
  for (std::size_t hash = text.find('#'); hash != std::string_view::npos;
       hash = text.find('#', hash + 1)) {
    std::size_t at = hash + 1;
    const std::optional<int> position = number(at);
    if (!position || at >= text.size() || text[at] != ',') continue;
    ++at;
    if (const std::optional<int> target = number(at)) last = Report{*position, *target};
  }
  return last;
}

// The report's text, as the host forms it.
inline std::string ReportText(int position, int target) {
  return "#" + std::to_string(position) + "," + std::to_string(target);
}

}  // namespace testsupport
