#include "inifile.h"

#include <filesystem>

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::Exists() const {
  std::error_code ec;
  return std::filesystem::exists(path_, ec);
}

std::string IniFile::ReadString(const std::string&, const std::string&,
                                const std::string& def) const {
  return def;
}

std::int32_t IniFile::ReadInteger(const std::string&, const std::string&,
                                  std::int32_t def) const {
  return def;
}

bool IniFile::ReadBool(const std::string&, const std::string&, bool def) const { return def; }

std::uint8_t IniFile::ReadByte(const std::string&, const std::string&, std::uint8_t def) const {
  return def;
}

bool IniFile::WriteString(const std::string&, const std::string&, const std::string&) {
  return false;
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key,
                           std::int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}
