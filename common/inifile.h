#pragma once
// Configuration file of both programs: sections in brackets, key=value lines, section and
// key names case-blind, the first occurrence of a key counts. Values are 8-bit bytes.
#include <cstdint>
#include <string>

class IniFile {
 public:
  // Reads the file once; a missing or unreadable file reads as empty.
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }
  bool Exists() const;  // whether the file exists now

  // Missing section or key gives `def`; a present key with nothing after "=" gives "".
  // The value loses surrounding blanks and one pair of enclosing quotes; at most 2047
  // characters are read.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The value must have the integer text form, else `def`.
  std::int32_t ReadInteger(const std::string& section, const std::string& key,
                           std::int32_t def) const;
  // An integer: 0 is false, any other valid integer true, anything else `def`.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // An integer keeping only its low 8 bits.
  std::uint8_t ReadByte(const std::string& section, const std::string& key,
                        std::uint8_t def) const;

  // Replaces the value of the key's first occurrence in place, or adds the key at the end
  // of its section, or the section at the end of the file, or creates the file. Every other
  // byte stays as it was. The file is replaced atomically (temporary file, then rename);
  // returns false and leaves the file untouched when it cannot be written.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);  // "1"/"0"

 private:
  std::string path_;
  std::string content_;  // the file's bytes as last read or written
};
