#pragma once
// Configuration file of both programs: sections in brackets, key=value lines, section and
// key names case-blind, the first occurrence of a key counts. Values are 8-bit bytes.
//
// Lines end in LF or CRLF (the CR is not part of the line; a last line without an LF keeps
// a CR it ends in). Blanks are spaces and tabs. A line is a section header when it starts
// (after blanks) with "[": the name runs to the first "]" (or to the end of the line when
// there is none). Otherwise a line with "=" is a key line: the key is the text before the
// first "=", without blanks. Any other line (comments, garbage) is kept but means nothing.
// A section that appears twice is one section: the lines of both belong to it, and the
// first occurrence of a key across them counts. Lines before the first section belong to
// no section and are never read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a configuration file, parsed once: a single pass finds the first
// occurrence of every key, so a read costs its own line, not the file. No file access.
class IniText {
 public:
  explicit IniText(std::string bytes = {});

  // Section and key names are taken without their surrounding blanks, as in the file.
  // Missing section or key gives `def`; a present key with nothing after "=" gives "".
  // The value loses surrounding blanks and one pair of enclosing quotes; at most 2047
  // characters of what remains are read.
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& def) const;
  // The value, without its surrounding blanks, must have the integer text form, else `def`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t def) const;
  // An integer: 0 is false, any other valid integer true, anything else `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // An integer keeping only its low 8 bits.
  std::uint8_t ReadByte(std::string_view section, std::string_view key, std::uint8_t def) const;
  // Whether the key is present in the section (with any value, even an empty one).
  bool HasKey(std::string_view section, std::string_view key) const;

  // `bytes` with the key set, by the rules of IniFile::WriteString; nullopt for a section,
  // key or value that cannot be written so that it reads back.
  static std::optional<std::string> WithKey(std::string_view bytes, std::string_view section,
                                            std::string_view key, std::string_view value);

 private:
  // A key's first occurrence: its name in bytes_ and the header that opened its section.
  struct Entry {
    std::size_t keyBegin;
    std::uint32_t keyLength;
    std::uint32_t section;  // into sections_
  };
  struct Name {
    std::size_t begin;
    std::size_t length;
  };

  static constexpr std::uint64_t kTagMask = ~std::uint64_t{0xFFFFFFFF};

  void Index();
  void Insert(std::uint64_t hash, const Entry& entry);
  void Place(std::uint64_t slot);
  const Entry* Lookup(std::uint64_t hash, std::string_view section, std::string_view key) const;
  std::optional<std::string_view> RawValue(std::string_view section, std::string_view key) const;
  std::string_view View(std::size_t begin, std::size_t length) const {
    return std::string_view(bytes_).substr(begin, length);
  }

  std::string bytes_;
  std::vector<Name> sections_;        // the name of every header line, in file order
  std::vector<Entry> entries_;        // first occurrences, in file order
  // Hash table: high half of the hash, entry index + 1. Open addressing with prefetch, not
  // std::unordered_multimap: that, even reserved, read the 50 MB file of ./dev bench in 22
  // times the time of reading its bytes (target under 8; this table: 6.4).
  std::vector<std::uint64_t> slots_;
};

class IniFile : public IniText {
 public:
  // Reads the file once; a missing or unreadable file reads as empty. On Windows `file`
  // must be built from the wide (or QString) form of the name to reach every path.
  explicit IniFile(std::filesystem::path file);

  const std::string& Path() const { return path_; }  // the path as 8-bit text, for messages
  const std::filesystem::path& File() const { return file_; }
  bool Exists() const;  // whether the file exists now

  // Replaces the value of the key's first occurrence in place, or adds the key at the end
  // of its section, or the section at the end of the file, or creates the file. Every other
  // byte stays as it was. The file is replaced atomically (temporary file, then rename);
  // returns false and leaves the file untouched when it cannot be written.
  //
  // Names lose their surrounding blanks, as they do when read. In place, the line keeps its
  // own key spelling and the blanks before the value; only the value is replaced. A value
  // that would not read back as it is (blanks around it, or enclosed in a pair of quotes)
  // is written in double quotes. A new key goes right after the last key line of its
  // section (after the section's header when it has none), so comments and blank lines
  // before the next section stay where they are. Added lines use the file's own line
  // ending (that of its first line; LF for a new file); a last line that ends in a lone CR
  // is ended with CRLF, so that its CR stays its own. The file is read again from disk
  // before the change, so edits made by hand since the start are kept. A file whose
  // permission bits forbid writing, or whose directory is read-only, is refused even for a
  // superuser; so is a section, key or value that cannot be one line or would not read
  // back (a CR, LF or NUL in it, a "]" in a section, a "=" in a key or a key beginning with
  // "[", an empty name, a value of more than 2047 characters). On Windows the read-only
  // attribute is what forbids writing (a folder's does not), and so does another program's
  // open handle that does not share deletion.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);  // "1"/"0"

 private:
  std::filesystem::path file_;
  std::string path_;
};
