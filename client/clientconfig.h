#pragma once
// The client's settings from pelmora.ini.
#include <cstdint>
#include <filesystem>
#include <string>

class IniFile;

struct ClientConfig {
  static constexpr std::int32_t kDefaultPort = 1024;
  static constexpr std::int32_t kDefaultTimeout = 1000;

  std::int32_t port = kDefaultPort;
  std::string password = "*";  // "*": use the remembered password or ask
  std::string serverName;
  std::int32_t timeout = kDefaultTimeout;  // ms; 0 = no login check
  bool sendChanges = true;
  bool tls = false;  // [TLS] On: speak TLS and pin the host's certificate
};

// The file's path: $PELMORA_INI when set (read as wide characters on Windows), else
// pelmora.ini in the executable's directory.
std::filesystem::path ClientIniPath();

// Reads the keys in their order ([TLS] On last); a missing key or a value not valid for its type keeps
// the default. A negative Timeout is not a valid interval and keeps the default too.
ClientConfig ReadClientConfig(const IniFile& ini);

// Writes the running-reports option as SendChanges=1/0 in section MOTOR; false when the
// file cannot be written (it is then left as it was).
bool WriteSendChanges(IniFile& ini, bool on);
