#include "inifile.h"
#include "inifile_testing.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "inttext.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxValue = 2047;
std::atomic<bool> ReplaceFails{false};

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

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

bool HasWriteBit(const fs::path& path) {
  std::error_code ec;
  fs::perms p = fs::status(path, ec).permissions();
  if (ec) return false;
  return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
         fs::perms::none;
}

// Whether this process may replace `file` (when it exists) by renaming a new file into
// `dir`. Checked on the mode bits as well as for this user, so that a read-only file is
// refused even where a superuser could write it.
bool MayWrite(const fs::path& file, bool exists, const fs::path& dir) {
  if (exists && !HasWriteBit(file)) return false;
#ifndef _WIN32
  // (On Windows a directory's read-only attribute does not stop writes into it.)
  if (!HasWriteBit(dir)) return false;
  if (exists && ::access(file.c_str(), W_OK) != 0) return false;
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return false;
#endif
  return true;
}

bool SyncFile(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

void SyncDirectory(const fs::path& dir) {
#ifndef _WIN32
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);  // makes the rename itself durable; a failure here loses nothing
    ::close(fd);
  }
#else
  (void)dir;
#endif
}

// Writes `bytes` to a new file beside `target`, syncs it and renames it over `target`.
// On any failure the temporary file is removed and `target` is left as it was.
bool ReplaceFile(const fs::path& target, const fs::path& dir, const std::string& bytes,
                 fs::perms mode) {
  std::random_device rd;
  fs::path temp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 8 && !f; ++attempt) {
    temp = dir / (target.filename().string() + ".tmp" + std::to_string(rd()));
    f = std::fopen(temp.string().c_str(), "wbx");  // exclusive: never follows a planted link
  }
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
#ifndef _WIN32
  if (ok && mode != fs::perms::unknown)
    ok = ::fchmod(fileno(f), static_cast<mode_t>(mode & fs::perms::mask)) == 0;
#else
  (void)mode;
#endif
  ok = SyncFile(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok && !ReplaceFails) {
    fs::rename(temp, target, ec);
    if (!ec) {
      SyncDirectory(dir);
      return true;
    }
  }
  fs::remove(temp, ec);
  return false;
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

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  content_ = ReadWholeFile(path_).value_or(std::string());
}

bool IniFile::Exists() const {
  std::error_code ec;
  return fs::exists(path_, ec);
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
  fs::path target(path_);
  if (fs::is_symlink(target, ec)) {  // replace the file the link points at, not the link
    target = fs::canonical(target, ec);
    if (ec) return false;
  }
  const bool exists = fs::exists(target, ec);
  if (ec) return false;
  if (exists && !fs::is_regular_file(target, ec)) return false;
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";

  if (!MayWrite(target, exists, dir)) return false;
  std::string current;
  fs::perms mode = fs::perms::unknown;  // a new file gets the usual mode
  if (exists) {
    auto bytes = ReadWholeFile(target);
    if (!bytes) return false;  // never replace a file whose content we could not keep
    current = std::move(*bytes);
    mode = fs::status(target, ec).permissions();
    if (ec) mode = fs::perms::unknown;
  }

  std::string updated = WithKey(current, name, keyName, value);
  if (!ReplaceFile(target, dir, updated, mode)) return false;
  content_ = std::move(updated);
  return true;
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void SetIniReplaceFailsForTesting(bool fails) { ReplaceFails = fails; }
