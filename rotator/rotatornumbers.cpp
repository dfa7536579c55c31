/*
 * Reads numbers strictly and writes whole degrees as decimals. ReadDecimal walks the token through
 * its own grammar with Digits, normalises sign and decimal mark, and then lets from_chars convert;
 * ReadInteger needs just a leading '+' handled before from_chars. Both refuse a token with
 * anything left over.
 */
#include "rotatornumbers.h"

#include <charconv>
#include <cmath>

namespace rotator {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at `at`.
std::size_t Digits(std::string_view s, std::size_t at) {
  std::size_t n = 0;
  while (at + n < s.size() && IsDigit(s[at + n])) ++n;
  return n;
}

}  // namespace

std::optional<double> ReadDecimal(std::string_view token) {
  // Checked against the grammar first, so that from_chars sees only plain decimal forms.
  std::size_t at = 0;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  const std::size_t whole = Digits(token, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < token.size() && (token[at] == '.' || token[at] == ',')) {
    fraction = Digits(token, at + 1);
    at += 1 + fraction;
  }
  // One digit on either side of the mark is enough: "90," and ",5" pass, while "-" and "." are
  // refused. From here on the token is not empty, so token[0] below exists.
  if (whole + fraction == 0) return std::nullopt;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    std::size_t sign = at + 1 < token.size() && (token[at + 1] == '+' || token[at + 1] == '-');
    const std::size_t exponent = Digits(token, at + 1 + sign);
    if (exponent == 0) return std::nullopt;
    at += 1 + sign + exponent;
  }
  if (at != token.size()) return std::nullopt;

  // from_chars accepts no leading '+', though it does take one in the exponent.
  std::string text(token.substr(token[0] == '+' ? 1 : 0));
  for (char& c : text)
    if (c == ',') c = '.';
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 1e999 fits the grammar but not a double, and is refused here by the error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || std::fabs(value) > 1e9) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ReadInteger(std::string_view token) {
  // from_chars takes a '-' but no '+': a '+' is dropped here, and must leave the digits.
  if (!token.empty() && token[0] == '+') {
    token.remove_prefix(1);
    // Without this check "+-5" would lose its '+' and be read as -5.
    if (token.empty() || !IsDigit(token[0])) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::string TwoDecimals(std::int32_t degrees) { return std::to_string(degrees) + ".00"; }

std::string SixDecimals(std::int32_t degrees) { return std::to_string(degrees) + ".000000"; }

}  // namespace rotator
