#include "tlssettings.h"

#include "filecalls.h"
#include "inifile.h"

namespace {
std::filesystem::path FromIniDir(const std::string& name, const std::filesystem::path& iniDir) {
  if (name.empty()) return {};
  // The 8-bit name as the file layer reads it (the ANSI code page on Windows).
  const std::filesystem::path file = filecalls::PathFromText(name);
  return file.is_relative() ? iniDir / file : file;
}
}  // namespace

TlsSettings ReadTlsSettings(const IniText& ini, const std::filesystem::path& iniDir) {
  TlsSettings s;
  s.on = ini.ReadBool("TLS", "On", s.on);
  s.certificate = FromIniDir(ini.ReadString("TLS", "Certificate", ""), iniDir);
  s.key = FromIniDir(ini.ReadString("TLS", "Key", ""), iniDir);
  return s;
}
