// The configuration file's reader and writer. Input: section NUL key NUL value NUL file.
// - Every read agrees with a plain line-by-line scan (the rule, written the simple way),
//   numbers with the integer reader's verdict on the value.
// - A write either is refused (and only for names or values that cannot be written) or
//   gives a file in which the value reads back, every other key reads as before, and
//   every other line keeps its bytes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "inifile.h"
#include "inttext.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The texts of the lines as the reader sees them (a CR before an LF is not part of them).
std::vector<std::string_view> LineTexts(std::string_view s) {
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    std::size_t lf = s.find('\n');
    std::string_view text = s.substr(0, lf);
    if (lf != std::string_view::npos && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back(text);
    s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
  }
  return lines;
}

struct KeyAt {
  std::string_view section, key, raw;
};

// Every key line under a header, in file order.
std::vector<KeyAt> KeyLines(std::string_view s) {
  std::vector<KeyAt> keys;
  std::optional<std::string_view> section;
  for (std::string_view text : LineTexts(s)) {
    std::string_view t = Trim(text);
    if (!t.empty() && t[0] == '[') {
      t.remove_prefix(1);
      section = Trim(t.substr(0, t.find(']')));
      continue;
    }
    std::size_t eq = text.find('=');
    if (!section || eq == std::string_view::npos || Trim(text.substr(0, eq)).empty()) continue;
    keys.push_back({*section, Trim(text.substr(0, eq)), text.substr(eq + 1)});
  }
  return keys;
}

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The raw value of the first occurrence of every key, by folded section and key.
using FirstValues = std::map<std::pair<std::string, std::string>, std::string_view>;
FirstValues FirstOccurrences(std::string_view s) {
  FirstValues first;
  for (const KeyAt& k : KeyLines(s)) first.emplace(std::pair(Folded(k.section), Folded(k.key)), k.raw);
  return first;
}

std::optional<std::string_view> ScanRaw(const FirstValues& first, std::string_view section,
                                        std::string_view key) {
  auto it = first.find(std::pair(Folded(Trim(section)), Folded(Trim(key))));
  if (it == first.end()) return std::nullopt;
  return it->second;
}

std::string ScanString(const FirstValues& first, std::string_view section, std::string_view key,
                       const std::string& def) {
  auto raw = ScanRaw(first, section, key);
  if (!raw) return def;
  std::string_view v = Trim(*raw);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return std::string(v.substr(0, 2047));
}

std::string_view Field(std::string_view& in) {
  std::size_t nul = in.find('\0');
  std::string_view field = in.substr(0, nul);
  in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  return field;
}

// Names and values the writer must take: plain printable bytes, one line, no "]" in a
// section, no "=" in a key or "[" at its start, not empty, values up to 2047 characters.
bool MustBeWritable(std::string_view section, std::string_view key, std::string_view value) {
  auto printable = [](std::string_view s) {
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    return true;
  };
  section = Trim(section);
  key = Trim(key);
  return !section.empty() && !key.empty() && printable(section) && printable(key) &&
         printable(value) && section.find(']') == std::string_view::npos &&
         key.find('=') == std::string_view::npos && key[0] != '[' && value.size() <= 2047;
}

// Whether `after` is `before` with one line's text changed (`added` 0) or `added` lines
// inserted in one place, every other line's text kept in order (a last line without an
// ending may gain one).
bool OtherLinesKept(std::string_view before, std::string_view after, std::size_t added) {
  const auto a = LineTexts(before);
  const auto b = LineTexts(after);
  if (b.size() != a.size() + added) return false;
  if (added == 0) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    return changed <= 1;
  }
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  for (std::size_t k = i; k < a.size(); ++k)
    if (a[k] != b[k + added]) return false;
  return true;
}

// Byte for byte: `after` is `before` with bytes inserted in one place, or (in place) with
// bytes of one line replaced by bytes without a line ending.
bool BytesKept(std::string_view before, std::string_view after, bool inPlace) {
  std::size_t p = 0;
  while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
  std::size_t q = 0;
  while (q < before.size() - p && q < after.size() - p &&
         before[before.size() - 1 - q] == after[after.size() - 1 - q])
    ++q;
  const std::string_view removed = before.substr(p, before.size() - p - q);
  const std::string_view inserted = after.substr(p, after.size() - p - q);
  if (!inPlace) return removed.empty();
  return removed.find('\n') == std::string_view::npos && inserted.find('\n') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view section = Field(in), key = Field(in), value = Field(in);
  const std::string file(in);

  const IniText text(file);
  const FirstValues first = FirstOccurrences(file);
  FUZZ_CHECK(text.ReadString(section, key, "\x01") == ScanString(first, section, key, "\x01"));
  FUZZ_CHECK(text.HasKey(section, key) == ScanRaw(first, section, key).has_value());
  for (const KeyAt& k : KeyLines(file))
    FUZZ_CHECK(text.ReadString(k.section, k.key, "\x01") == ScanString(first, k.section, k.key, "\x01"));
  // Numbers: the integer reader's verdict on the value without its blanks.
  const auto raw = ScanRaw(first, section, key);
  const IntText number = raw ? ReadIntText(Trim(*raw).substr(0, 2047)) : IntText{false, 0};
  const std::int32_t def = 0x5A5A5A5A;
  FUZZ_CHECK(text.ReadInteger(section, key, def) == (number.valid ? number.value : def));
  FUZZ_CHECK(text.ReadByte(section, key, 0xA5) == (number.valid ? number.value & 0xFF : 0xA5));
  FUZZ_CHECK(text.ReadBool(section, key, true) == (number.valid ? number.value != 0 : true));
  FUZZ_CHECK(text.ReadBool(section, key, false) == (number.valid && number.value != 0));

  const std::optional<std::string> written = IniText::WithKey(file, section, key, value);
  if (!written) {
    FUZZ_CHECK(!MustBeWritable(section, key, value));
    return 0;
  }
  const IniText after(*written);
  FUZZ_CHECK(after.ReadString(section, key, "\x01") == value);
  for (const KeyAt& k : KeyLines(file)) {
    if (SameFold(k.section, Trim(section)) && SameFold(k.key, Trim(key))) continue;
    FUZZ_CHECK(after.ReadString(k.section, k.key, "\x01") == text.ReadString(k.section, k.key, "\x01"));
  }
  const bool inPlace = text.HasKey(section, key);
  const bool sectionThere = [&] {
    for (std::string_view line : LineTexts(file)) {
      std::string_view t = Trim(line);
      if (!t.empty() && t[0] == '[' && SameFold(Trim(t.substr(1, t.find(']') - 1)), Trim(section)))
        return true;
    }
    return false;
  }();
  FUZZ_CHECK(OtherLinesKept(file, *written, inPlace ? 0 : sectionThere ? 1 : 2));
  FUZZ_CHECK(BytesKept(file, *written, inPlace));
  return 0;
}
