// The client's float reader against the C library's strtod (in the "C" locale, as a
// fuzzer runs), on texts of the strict form: a text it takes reads as strtod reads it,
// one that is too small reads as 0, one too large or not of the form as no number; a
// value it gives is always finite.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "floattext.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text rebuilt for strtod when it has the strict form: blanks, a sign, digits with at
// most one point (all of them may be missing: that mantissa is 0), then "e" and a signed
// exponent with digits. Nothing may follow.
std::optional<std::string> StrictForm(std::string_view s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  std::string out;
  if (s[i] == '+' || s[i] == '-') out += s[i++];
  if (i == s.size()) return std::nullopt;
  std::string mantissa;
  bool point = false;
  for (; i < s.size() && (IsDigit(s[i]) || (s[i] == '.' && !point)); ++i) {
    point = point || s[i] == '.';
    mantissa += s[i];
  }
  bool anyDigit = mantissa.find_first_of("0123456789") != std::string::npos;
  out += anyDigit ? mantissa : "0";
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    out += s[i++];
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    const std::size_t from = i;
    while (i < s.size() && IsDigit(s[i])) out += s[i++];
    if (i == from) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> got = ReadFloatText(text);
  if (got) FUZZ_CHECK(std::isfinite(*got));

  const std::optional<std::string> strict = StrictForm(text);
  if (!strict) {
    FUZZ_CHECK(!got);
    return 0;
  }
  errno = 0;
  const double expected = std::strtod(strict->c_str(), nullptr);
  if (std::isinf(expected)) {
    FUZZ_CHECK(!got);  // too large
  } else {
    FUZZ_CHECK(got && *got == expected);  // also 0 for too small, and subnormals
  }
  return 0;
}
