#pragma once
// tarvex.ini's [TLS] section: whether the client port speaks TLS, and the certificate and
// key files. Off by default; with it off the client port speaks the plain protocol.
#include <filesystem>

class IniText;

struct TlsSettings {
  bool on = false;
  // PEM files; both empty: the pair kept beside tarvex.ini (made at the first start).
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// [TLS] On (0/1), Certificate, Key; a relative path is taken from `iniDir`, the directory
// of tarvex.ini.
TlsSettings ReadTlsSettings(const IniText& ini, const std::filesystem::path& iniDir);
