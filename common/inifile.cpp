#include "inifile.h"
#include "inifile_testing.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "filecalls.h"
#include "inttext.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxValue = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// One line of the file: [begin, textEnd) is its text without CR/LF, [begin, end) the line
// with its terminator (end == textEnd for a last line without one).
struct Line {
  std::size_t begin;
  std::size_t textEnd;
  std::size_t end;
};

std::vector<Line> SplitLines(const std::string& s) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t lf = s.find('\n', begin);
    std::size_t end = lf == std::string::npos ? s.size() : lf + 1;
    std::size_t textEnd = lf == std::string::npos ? s.size() : lf;
    if (textEnd > begin && s[textEnd - 1] == '\r' && lf != std::string::npos) --textEnd;
    lines.push_back({begin, textEnd, end});
    begin = end;
  }
  return lines;
}

// The section name of a header line, or nullopt for any other line. A header without
// its closing "]" still opens the section named by the rest of the line.
std::optional<std::string_view> SectionName(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  text.remove_prefix(1);
  std::size_t close = text.find(']');
  if (close != std::string_view::npos) text = text.substr(0, close);
  return Trim(text);
}

// Where the key of a key line ends ("=" position), or npos for a line without "=".
struct KeyLine {
  std::string_view key;
  std::size_t equals;  // offset of "=" in the file
};

std::optional<KeyLine> AsKeyLine(const std::string& s, const Line& line) {
  std::string_view text(s.data() + line.begin, line.textEnd - line.begin);
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = Trim(text.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyLine{key, line.begin + eq};
}

// What a write needs to know about one section and key in the file.
struct Lookup {
  std::optional<std::size_t> keyLine;        // first occurrence of the key
  std::optional<std::size_t> sectionHeader;  // first header of the section
  std::optional<std::size_t> lastKeyInFirstBlock;
};

Lookup Find(const std::string& s, const std::vector<Line>& lines, std::string_view section,
            std::string_view key) {
  Lookup found;
  bool inSection = false;
  bool inFirstBlock = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    std::string_view text(s.data() + line.begin, line.textEnd - line.begin);
    if (auto name = SectionName(text)) {
      inSection = EqualsFold(*name, section);
      inFirstBlock = inSection && !found.sectionHeader;
      if (inFirstBlock) found.sectionHeader = i;
      continue;
    }
    if (!inSection) continue;
    auto kl = AsKeyLine(s, line);
    if (!kl) continue;
    if (inFirstBlock) found.lastKeyInFirstBlock = i;
    if (!found.keyLine && EqualsFold(kl->key, key)) found.keyLine = i;
  }
  return found;
}

// The raw value of the key's first occurrence (after "=", to the end of the line).
std::optional<std::string_view> RawValue(const std::string& s, std::string_view section,
                                         std::string_view key) {
  auto lines = SplitLines(s);
  Lookup found = Find(s, lines, section, key);
  if (!found.keyLine) return std::nullopt;
  const Line& line = lines[*found.keyLine];
  std::size_t eq = AsKeyLine(s, line)->equals;
  return std::string_view(s.data() + eq + 1, line.textEnd - eq - 1);
}

std::optional<std::int32_t> ReadIntValue(const std::string& s, std::string_view section,
                                         std::string_view key) {
  auto raw = RawValue(s, section, key);
  if (!raw) return std::nullopt;
  IntText parsed = ReadIntText(Trim(*raw).substr(0, kMaxValue));
  if (!parsed.valid) return std::nullopt;
  return parsed.value;
}

bool WritableAsOneLine(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The bytes of `s` with the key set, following the rules in the header.
std::string WithKey(const std::string& s, std::string_view section, std::string_view key,
                    std::string_view value) {
  auto lines = SplitLines(s);
  std::string eol = "\n";
  if (!lines.empty() && lines[0].end - lines[0].textEnd == 2) eol = "\r\n";
  Lookup found = Find(s, lines, section, key);
  std::string out;

  if (found.keyLine) {
    const Line& line = lines[*found.keyLine];
    std::size_t valueBegin = AsKeyLine(s, line)->equals + 1;
    while (valueBegin < line.textEnd && IsBlank(s[valueBegin])) ++valueBegin;
    out.append(s, 0, valueBegin);
    out.append(value);
    out.append(s, line.textEnd, std::string::npos);
    return out;
  }

  std::string keyLine = std::string(key) + "=" + std::string(value);
  if (found.sectionHeader) {
    const Line& after = lines[found.lastKeyInFirstBlock.value_or(*found.sectionHeader)];
    out.append(s, 0, after.end);
    if (after.end == after.textEnd) {  // the file's last line, without a line ending
      out += eol + keyLine;
    } else {
      out += keyLine + eol;
    }
    out.append(s, after.end, std::string::npos);
    return out;
  }

  out = s;
  if (!out.empty() && out.back() != '\n') out += eol;
  out += "[" + std::string(section) + "]" + eol + keyLine + eol;
  return out;
}

}  // namespace

IniFile::IniFile(std::filesystem::path file)
    : file_(std::move(file)), path_(filecalls::PathText(file_)) {
  content_ = filecalls::ReadWholeFile(file_).value_or(std::string());
}

bool IniFile::Exists() const {
  std::error_code ec;
  return fs::exists(file_, ec);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  auto raw = RawValue(content_, section, key);
  if (!raw) return def;
  std::string_view v = Trim(*raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return std::string(v.substr(0, kMaxValue));
}

std::int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                                  std::int32_t def) const {
  return ReadIntValue(content_, section, key).value_or(def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  auto v = ReadIntValue(content_, section, key);
  return v ? *v != 0 : def;
}

std::uint8_t IniFile::ReadByte(const std::string& section, const std::string& key,
                               std::uint8_t def) const {
  auto v = ReadIntValue(content_, section, key);
  return v ? static_cast<std::uint8_t>(static_cast<std::uint32_t>(*v) & 0xFFu) : def;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
  return RawValue(content_, section, key).has_value();
}

bool IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  std::string_view name = Trim(section);
  std::string_view keyName = Trim(key);
  if (name.empty() || keyName.empty() || !WritableAsOneLine(section) || !WritableAsOneLine(key) ||
      !WritableAsOneLine(value) || name.find(']') != std::string_view::npos ||
      keyName.find('=') != std::string_view::npos)
    return false;

  std::error_code ec;
  fs::path target(file_);
  if (fs::is_symlink(target, ec)) {  // replace the file the link points at, not the link
    target = fs::canonical(target, ec);
    if (ec) return false;
  }
  const bool exists = fs::exists(target, ec);
  if (ec) return false;
  if (exists && !fs::is_regular_file(target, ec)) return false;
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";

  if (!filecalls::MayReplace(target, exists, dir)) return false;
  std::string current;
  fs::perms mode = fs::perms::unknown;  // a new file gets the usual mode
  if (exists) {
    auto bytes = filecalls::ReadWholeFile(target);
    if (!bytes) return false;  // never replace a file whose content we could not keep
    current = std::move(*bytes);
    mode = fs::status(target, ec).permissions();
    if (ec) mode = fs::perms::unknown;
  }

  std::string updated = WithKey(current, name, keyName, value);
  if (!filecalls::AtomicReplace(target, updated, mode)) return false;
  content_ = std::move(updated);
  return true;
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void SetIniReplaceFailsForTesting(bool fails) { filecalls::SetRenameFailsForTesting(fails); }
