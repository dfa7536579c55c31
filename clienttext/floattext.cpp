#include "floattext.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number out of a double's range is too small (rather than too large): the
// power of ten of its first significant digit is negative. The exponent's digits are read
// saturated, far beyond any double's range, so that no length of text overflows them.
bool TooSmall(const std::string& intPart, const std::string& fracPart, std::string_view exponent) {
  constexpr std::int64_t kFar = 1'000'000'000'000;
  const bool negative = !exponent.empty() && exponent[0] == '-';
  std::int64_t e = 0;
  for (char c : exponent.substr(negative ? 1 : 0)) e = std::min(kFar, e * 10 + (c - '0'));
  if (negative) e = -e;
  const std::string digits = intPart + fracPart;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return true;  // zero: never out of range
  const auto power = static_cast<std::int64_t>(intPart.size()) - 1 - static_cast<std::int64_t>(first);
  return power + e < 0;
}

}  // namespace

std::optional<double> ReadFloatText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return std::nullopt;

  // The text is rebuilt in the one form std::from_chars takes: no "+", digits on both
  // sides of the point; it is locale-independent, unlike strtod.
  std::string canon;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') canon += '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;

  std::string intPart, fracPart;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      (point ? fracPart : intPart) += s[i];
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  canon += intPart.empty() ? "0" : intPart;
  if (!fracPart.empty()) canon += "." + fracPart;

  std::string exp;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      if (s[i] == '-') exp += '-';
      ++i;
    }
    std::size_t digitsFrom = i;
    while (i < s.size() && IsDigit(s[i])) exp += s[i++];
    if (i == digitsFrom) return std::nullopt;
    canon += "e" + exp;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(canon.data(), canon.data() + canon.size(), value);
  // Too small to hold reads as zero; too large is not a number. Which of the two is decided
  // by the number's size, not by the sign of its exponent (".000...2", "1000...0e-1").
  if (ec == std::errc::result_out_of_range && TooSmall(intPart, fracPart, exp)) return 0.0;
  if (ec != std::errc() || end != canon.data() + canon.size()) return std::nullopt;
  return value;
}
