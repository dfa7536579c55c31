// The client's read path: what one read of the host's texts is (the login's grant, a reply
// or reports), on the first 255 bytes of the input, as the client keeps them.
// - Only the exact grant, alone or with a report right behind it, logs the client in;
//   the refusal, a text that merely holds the grant, or the grant with anything else
//   behind it never does.
// - What is left is the read itself, or the reports behind the grant; it is a report
//   exactly when it begins with "#".
// - The grant followed by reports the host forms gives the last report's numbers.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "hosttext.h"
#include "protocol.h"
#include "reporttext.h"

using hosttext::HostText;
using hosttext::kLoginGranted;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view read = input.substr(0, protocol::kMaxMessage);
  const HostText got = hosttext::ReadHostText(read);

  const bool exact = read == kLoginGranted;
  const bool withReports = read.size() > kLoginGranted.size() &&
                           read.compare(0, kLoginGranted.size(), kLoginGranted) == 0 &&
                           read[kLoginGranted.size()] == '#';
  FUZZ_CHECK(got.grantsLogin == (exact || withReports));
  FUZZ_CHECK((got.kind == HostText::Kind::kLoginGranted) == exact);
  FUZZ_CHECK(got.rest == (withReports ? read.substr(kLoginGranted.size()) : read));
  FUZZ_CHECK(got.rest.data() + got.rest.size() == read.data() + read.size());
  if (!exact)
    FUZZ_CHECK((got.kind == HostText::Kind::kReport) == (!got.rest.empty() && got.rest[0] == '#'));

  // The refusal in front of anything grants nothing.
  const std::string refused = "kein Zugang erlaubt" + std::string(read);
  FUZZ_CHECK(!hosttext::ReadHostText(std::string_view(refused).substr(0, protocol::kMaxMessage)).grantsLogin);

  // The grant and the host's reports behind it, as one read.
  if (size >= 8) {
    std::int32_t position, target;
    std::memcpy(&position, data, 4);
    std::memcpy(&target, data + 4, 4);
    const std::string reports = std::string(kLoginGranted) +
                                protocol::FormatPositionReport(target, position) +
                                protocol::FormatPositionReport(position, target);
    const HostText both = hosttext::ReadHostText(reports);
    FUZZ_CHECK(both.grantsLogin && both.kind == HostText::Kind::kReport);
    const ReportText last = ReadReportText(both.rest);
    FUZZ_CHECK(last.ist.valid && last.ist.value == position);
    FUZZ_CHECK(last.soll.valid && last.soll.value == target);
  }
  return 0;
}
