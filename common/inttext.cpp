/*
 * Reads integers from text and rounds doubles to int32. ReadIntText skips leading spaces, takes
 * the base from the mark and parses decimal itself, leaving hex digits to ReadHex. Both accumulate
 * in 64 bits and check the range after every digit, so the sum cannot overflow before it is
 * narrowed.
 */
#include "inttext.h"

#include <cmath>
#include <limits>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits from `i`: all must be hex, at least one, at most eight significant.
IntText ReadHex(std::string_view s, std::size_t i) {
  std::uint64_t v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    int d = HexDigit(s[i]);
    if (d < 0) return {false, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
    std::uint64_t next = v * 16 + static_cast<unsigned>(d);
    // The value is limited, not the digit count, so leading zeros cost nothing: "$FFFFFFFF" is
    // valid and gives -1, and one more digit makes it invalid.
    if (next > 0xFFFFFFFFull) return {false, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
    v = next;
    any = true;
  }
  return {any, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
}

}  // namespace

IntText ReadIntText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return {false, 0};

  if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') return ReadHex(s, i + 1);
  if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))
    return ReadHex(s, i + 2);

  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  // The negative side reaches one further: "-2147483648" is valid, while "2147483648" fails at its
  // last digit and returns 214748364.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return {false, static_cast<std::int32_t>(v)};
    any = true;
    std::int64_t next = v * 10 + (c - '0');
    if (next > limit) return {false, static_cast<std::int32_t>(v)};  // out of range
    v = next;
  }
  if (!any) return {false, 0};
  return {true, static_cast<std::int32_t>(negative ? -v : v)};
}

std::int32_t RoundEven(double x) {
  if (std::isnan(x)) return 0;
  double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
  // Saturate before the cast, which is undefined for a double outside int32; infinities end here
  // too.
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}
