#pragma once
// Configuration file of both programs: sections in brackets, key=value lines, section and
// key names case-blind, the first occurrence of a key counts. Values are 8-bit bytes.
//
// Lines end in LF or CRLF (the CR is not part of the line). Blanks are spaces and tabs.
// A line is a section header when it starts (after blanks) with "[": the name runs to the
// first "]" (or to the end of the line when there is none). Otherwise a line with "=" is a key line: the key is the text before the first
// "=", without blanks. Any other line (comments, garbage) is kept but means nothing.
// A section that appears twice is one section: the lines of both belong to it, and the
// first occurrence of a key across them counts. Lines before the first section belong to
// no section and are never read.
#include <cstdint>
#include <filesystem>
#include <string>

class IniFile {
 public:
  // Reads the file once; a missing or unreadable file reads as empty. On Windows `file`
  // must be built from the wide (or QString) form of the name to reach every path.
  explicit IniFile(std::filesystem::path file);

  const std::string& Path() const { return path_; }  // the path as 8-bit text, for messages
  bool Exists() const;  // whether the file exists now

  // Missing section or key gives `def`; a present key with nothing after "=" gives "".
  // The value loses surrounding blanks and one pair of enclosing quotes; at most 2047
  // characters of what remains are read.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The value, without its surrounding blanks, must have the integer text form, else `def`.
  std::int32_t ReadInteger(const std::string& section, const std::string& key,
                           std::int32_t def) const;
  // An integer: 0 is false, any other valid integer true, anything else `def`.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // An integer keeping only its low 8 bits.
  std::uint8_t ReadByte(const std::string& section, const std::string& key,
                        std::uint8_t def) const;
  // Whether the key is present in the section (with any value, even an empty one).
  bool HasKey(const std::string& section, const std::string& key) const;

  // Replaces the value of the key's first occurrence in place, or adds the key at the end
  // of its section, or the section at the end of the file, or creates the file. Every other
  // byte stays as it was. The file is replaced atomically (temporary file, then rename);
  // returns false and leaves the file untouched when it cannot be written.
  //
  // In place, the line keeps its own key spelling and the blanks before the value; only
  // the value is replaced. A new key goes right after the last key line of its section
  // (after the section's header when it has none), so comments and blank lines before the
  // next section stay where they are. Added lines use the file's own line ending (that of
  // its first line; LF for a new file). The file is read again from disk before the
  // change, so edits made by hand since the start are kept. A file whose permission bits
  // forbid writing, or whose directory is read-only, is refused even for a superuser; so
  // is a section, key or value that cannot be one line (a CR, LF or NUL in it, a "]" in a
  // section or a "=" in a key, or an empty name). On Windows the read-only attribute is
  // what forbids writing (a folder's does not), and so does another program's open handle
  // that does not share deletion.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);  // "1"/"0"

 private:
  std::filesystem::path file_;
  std::string path_;
  std::string content_;  // the file's bytes as last read or written
};
