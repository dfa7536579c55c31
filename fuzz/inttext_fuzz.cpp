// The integer text reader against a reference written from the rule itself, and the
// round trip of every int32 through the forms it is written and configured in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "inttext.h"

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a valid text, or nullopt: blanks, then a signed decimal in range, or a
// hexadecimal mark and hex digits whose value fits 32 bits; nothing after the digits.
std::optional<std::int32_t> Reference(std::string_view s) {
  s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
  std::string_view digits;
  bool hex = false;
  bool negative = false;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    digits = s.substr(2), hex = true;
  } else if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) {
    digits = s.substr(1), hex = true;
  } else {
    negative = !s.empty() && s[0] == '-';
    digits = !s.empty() && (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
  }
  if (digits.empty()) return std::nullopt;
  unsigned __int128 v = 0;
  for (char c : digits) {
    if (!(hex ? IsHex(c) : IsDecimal(c))) return std::nullopt;
    const unsigned d = IsDecimal(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * (hex ? 16 : 10) + d;
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  if (hex) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (v > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v));
}

void ExpectReads(const std::string& text, std::int32_t value) {
  const IntText got = ReadIntText(text);
  FUZZ_CHECK(got.valid && got.value == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const IntText got = ReadIntText(text);
  const std::optional<std::int32_t> expected = Reference(text);
  FUZZ_CHECK(got.valid == expected.has_value());
  if (expected) FUZZ_CHECK(got.value == *expected);

  if (size >= 4) {  // any int32, in every form it may take
    std::uint32_t bits;
    std::memcpy(&bits, data, 4);
    const auto v = static_cast<std::int32_t>(bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", bits);
    ExpectReads(std::to_string(v), v);
    ExpectReads("   " + std::to_string(v), v);
    if (v >= 0) ExpectReads("+" + std::to_string(v), v);
    ExpectReads(std::string("$") + hex, v);
    ExpectReads(std::string("0x") + hex, v);
    ExpectReads(std::string("x000") + hex, v);
    FUZZ_CHECK(!ReadIntText(std::to_string(v) + " ").valid);
    FUZZ_CHECK(!ReadIntText(std::string("-$") + hex).valid);
  }
  return 0;
}
