#include "inifile.h"
#include "inifile_testing.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "filecalls.h"
#include "inttext.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxValue = 2047;

void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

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
// with its terminator (end == textEnd for a last line without one, whose CR, if any, is
// part of its text).
struct Line {
  std::size_t begin;
  std::size_t textEnd;
  std::size_t end;
};

// Calls `f` with every line of `s`, in order.
template <typename F>
void ForEachLine(std::string_view s, F&& f) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t lf = s.find('\n', begin);
    Line line{begin, s.size(), s.size()};
    if (lf != std::string_view::npos) {
      line.textEnd = lf > begin && s[lf - 1] == '\r' ? lf - 1 : lf;
      line.end = lf + 1;
    }
    f(line);
    begin = line.end;
  }
}

std::string_view TextOf(std::string_view s, const Line& line) {
  return s.substr(line.begin, line.textEnd - line.begin);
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

// The key of a key line (a view into the line's text), or nullopt for any other line.
std::optional<std::string_view> KeyName(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = Trim(text.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return key;
}

// The value of a key line: everything after its first "=".
std::string_view RawValueOf(std::string_view text) { return text.substr(text.find('=') + 1); }

// FNV-1a over case-folded bytes; a section and a key are hashed as one name.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t HashFold(std::uint64_t h, std::string_view s) {
  for (char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
  return h;
}
std::uint64_t HashSection(std::string_view section) {
  return (HashFold(kHashStart, section) ^ 0x100) * 1099511628211ull;  // ends the section
}
// Spreads the bits, so that the hash's high half (which places a key) differs for names
// that differ only at their end.
std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// What a write needs to know about one section and key in the file.
struct Placement {
  std::optional<Line> keyLine;        // first occurrence of the key
  std::optional<Line> sectionHeader;  // first header of the section
  std::optional<Line> lastKeyInFirstBlock;
};

Placement Find(std::string_view s, std::string_view section, std::string_view key) {
  Placement found;
  bool inSection = false;
  bool inFirstBlock = false;
  ForEachLine(s, [&](const Line& line) {
    std::string_view text = TextOf(s, line);
    if (auto name = SectionName(text)) {
      inSection = EqualsFold(*name, section);
      inFirstBlock = inSection && !found.sectionHeader;
      if (inFirstBlock) found.sectionHeader = line;
      return;
    }
    if (!inSection) return;
    auto name = KeyName(text);
    if (!name) return;
    if (inFirstBlock) found.lastKeyInFirstBlock = line;
    if (!found.keyLine && EqualsFold(*name, key)) found.keyLine = line;
  });
  return found;
}

std::optional<std::int32_t> IntValue(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  IntText parsed = ReadIntText(Trim(*raw).substr(0, kMaxValue));
  if (!parsed.valid) return std::nullopt;
  return parsed.value;
}

bool WritableAsOneLine(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Whether the names (already without their blanks) and the value can be written so that
// they read back.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  return !section.empty() && !key.empty() && WritableAsOneLine(section) &&
         WritableAsOneLine(key) && WritableAsOneLine(value) &&
         section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
         key.front() != '[' && value.size() <= kMaxValue;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The value as it is written: in double quotes when reading would otherwise take blanks
// or a pair of quotes off it.
std::string ValueText(std::string_view value) {
  const bool enclosed = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
  if (Trim(value).size() == value.size() && !enclosed) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// The line ending that closes a last line which has none: the file's own, except after a
// lone CR, which an LF alone would turn into a CRLF (and so take off the line's text).
std::string_view EndingAfter(std::string_view written, std::string_view eol) {
  return !written.empty() && written.back() == '\r' ? std::string_view("\r\n") : eol;
}

}  // namespace

IniText::IniText(std::string bytes) : bytes_(std::move(bytes)) { Index(); }

// One pass over the lines: every header's name, and the first occurrence of every key in
// its (case-blind) section. Names longer than 4 GiB, or headers beyond 2^32, are not
// indexed; such a file is no configuration.
void IniText::Index() {
  slots_.assign(16, 0);
  // A key is inserted a few lines after its slot was asked for from memory, so that the
  // table's cache misses overlap instead of coming one after the other. Keys still go in
  // in file order.
  constexpr std::size_t kAhead = 16;
  std::pair<std::uint64_t, Entry> pending[kAhead];
  std::size_t pendingCount = 0;
  auto flush = [&] {
    for (std::size_t i = 0; i < pendingCount; ++i) Insert(pending[i].first, pending[i].second);
    pendingCount = 0;
  };
  std::optional<std::uint64_t> sectionHash;  // none before the first header
  ForEachLine(bytes_, [&](const Line& line) {
    std::string_view text = TextOf(bytes_, line);
    if (auto name = SectionName(text)) {
      sectionHash.reset();
      if (sections_.size() >= UINT32_MAX) return;
      sections_.push_back({static_cast<std::size_t>(name->data() - bytes_.data()), name->size()});
      sectionHash = HashSection(*name);
      return;
    }
    if (!sectionHash) return;
    auto key = KeyName(text);
    if (!key || key->size() > UINT32_MAX || entries_.size() + kAhead >= UINT32_MAX) return;
    const Entry entry{static_cast<std::size_t>(key->data() - bytes_.data()),
                      static_cast<std::uint32_t>(key->size()),
                      static_cast<std::uint32_t>(sections_.size() - 1)};
    const std::uint64_t hash = Finish(HashFold(*sectionHash, *key));
    Prefetch(&slots_[(hash >> 32) & (slots_.size() - 1)]);
    if (pendingCount == kAhead) flush();
    pending[pendingCount++] = {hash, entry};
  });
  flush();
}

// Adds the entry unless its section already holds the key (the first occurrence counts).
void IniText::Insert(std::uint64_t hash, const Entry& entry) {
  const Name& section = sections_[entry.section];
  if (Lookup(hash, View(section.begin, section.length), View(entry.keyBegin, entry.keyLength)))
    return;
  entries_.push_back(entry);
  if (entries_.size() * 4 > slots_.size() * 3) {  // keep the table at most 3/4 full
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t slot : old)
      if (slot != 0) Place(slot);
  }
  Place((hash & kTagMask) | entries_.size());
}

// Slots hold the hash's high half as a tag and the entry's index + 1 (0 is a free slot);
// the tag alone gives a slot's place, so growing needs no hashing again.
void IniText::Place(std::uint64_t slot) {
  const std::uint64_t mask = slots_.size() - 1;
  std::uint64_t i = (slot >> 32) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

const IniText::Entry* IniText::Lookup(std::uint64_t hash, std::string_view section,
                                      std::string_view key) const {
  const std::uint64_t mask = slots_.size() - 1;
  for (std::uint64_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return nullptr;
    if ((slot & kTagMask) != (hash & kTagMask)) continue;
    const Entry& entry = entries_[(slot & ~kTagMask) - 1];
    const Name& name = sections_[entry.section];
    if (EqualsFold(View(entry.keyBegin, entry.keyLength), key) &&
        EqualsFold(View(name.begin, name.length), section))
      return &entry;
  }
}

std::optional<std::string_view> IniText::RawValue(std::string_view section,
                                                  std::string_view key) const {
  section = Trim(section);
  key = Trim(key);
  const Entry* entry = Lookup(Finish(HashFold(HashSection(section), key)), section, key);
  if (!entry) return std::nullopt;
  std::string_view rest = std::string_view(bytes_).substr(entry->keyBegin);
  std::size_t lf = rest.find('\n');
  std::string_view text = rest.substr(0, lf);
  if (lf != std::string_view::npos && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  return RawValueOf(text);
}

std::string IniText::ReadString(std::string_view section, std::string_view key,
                                const std::string& def) const {
  auto raw = RawValue(section, key);
  if (!raw) return def;
  std::string_view v = Trim(*raw);
  if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return std::string(v.substr(0, kMaxValue));
}

std::int32_t IniText::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
  return IntValue(RawValue(section, key)).value_or(def);
}

bool IniText::ReadBool(std::string_view section, std::string_view key, bool def) const {
  auto v = IntValue(RawValue(section, key));
  return v ? *v != 0 : def;
}

std::uint8_t IniText::ReadByte(std::string_view section, std::string_view key,
                               std::uint8_t def) const {
  auto v = IntValue(RawValue(section, key));
  return v ? static_cast<std::uint8_t>(static_cast<std::uint32_t>(*v) & 0xFFu) : def;
}

bool IniText::HasKey(std::string_view section, std::string_view key) const {
  return RawValue(section, key).has_value();
}

std::optional<std::string> IniText::WithKey(std::string_view s, std::string_view section,
                                            std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (!Writable(section, key, value)) return std::nullopt;
  std::string_view eol = "\n";
  if (std::size_t lf = s.find('\n'); lf != std::string_view::npos && lf > 0 && s[lf - 1] == '\r')
    eol = "\r\n";
  const Placement found = Find(s, section, key);
  const std::string text = ValueText(value);
  std::string out;

  if (found.keyLine) {
    const Line& line = *found.keyLine;
    std::size_t valueBegin = line.begin + TextOf(s, line).find('=') + 1;
    while (valueBegin < line.textEnd && IsBlank(s[valueBegin])) ++valueBegin;
    out.append(s.substr(0, valueBegin));
    out.append(text);
    out.append(s.substr(line.textEnd));
    return out;
  }

  const std::string keyLine = std::string(key) + "=" + text;
  if (found.sectionHeader) {
    const Line& after = found.lastKeyInFirstBlock.value_or(*found.sectionHeader);
    out.append(s.substr(0, after.end));
    if (after.end == after.textEnd) {  // the file's last line, without a line ending
      out.append(EndingAfter(out, eol));
      out.append(keyLine);
    } else {
      out.append(keyLine);
      out.append(eol);
    }
    out.append(s.substr(after.end));
    return out;
  }

  out = s;
  if (!out.empty() && out.back() != '\n') out.append(EndingAfter(out, eol));
  out += "[" + std::string(section) + "]";
  out.append(eol);
  out += keyLine;
  out.append(eol);
  return out;
}

IniFile::IniFile(std::filesystem::path file)
    : IniText(filecalls::ReadWholeFile(file).value_or(std::string())),
      file_(std::move(file)),
      path_(filecalls::PathText(file_)) {}

bool IniFile::Exists() const {
  std::error_code ec;
  return fs::exists(file_, ec);
}

bool IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  if (!Writable(Trim(section), Trim(key), value)) return false;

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

  std::optional<std::string> updated = WithKey(current, section, key, value);
  if (!updated || !filecalls::AtomicReplace(target, *updated, mode)) return false;
  static_cast<IniText&>(*this) = IniText(std::move(*updated));
  return true;
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void SetIniReplaceFailsForTesting(bool fails) { filecalls::SetRenameFailsForTesting(fails); }
