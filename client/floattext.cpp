#include "floattext.h"

#include <charconv>
#include <string>
#include <system_error>

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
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

  bool negativeExponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    std::string exp;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      if (s[i] == '-') exp += '-';
      ++i;
    }
    std::size_t digitsFrom = i;
    while (i < s.size() && IsDigit(s[i])) exp += s[i++];
    if (i == digitsFrom) return std::nullopt;
    negativeExponent = !exp.empty() && exp[0] == '-';
    canon += "e" + exp;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(canon.data(), canon.data() + canon.size(), value);
  // Too small to hold reads as zero; too large is not a number.
  if (ec == std::errc::result_out_of_range && negativeExponent) return 0.0;
  if (ec != std::errc() || end != canon.data() + canon.size()) return std::nullopt;
  return value;
}
