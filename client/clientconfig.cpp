/*
 * Locates pelmora.ini and moves settings between an IniFile and a ClientConfig. ReadClientConfig
 * starts from the struct's defaults and passes each one as the fallback for its own key, while
 * WriteSendChanges stores a single option back.
 */
#include "clientconfig.h"

#include <QCoreApplication>
#include <QDir>

#include "envpath.h"
#include "inifile.h"
#include "qtpath.h"

std::filesystem::path ClientIniPath() {
  if (std::filesystem::path env = EnvironmentPath("PELMORA_INI"); !env.empty()) return env;
  const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + '/');
  return FileSystemPath(dir + QStringLiteral("pelmora.ini"));
}

ClientConfig ReadClientConfig(const IniFile& ini) {
  ClientConfig c;
  c.port = ini.ReadInteger("IP", "PORT", c.port);
  c.password = ini.ReadString("IP", "Password", c.password);
  c.serverName = ini.ReadString("IP", "Servername", c.serverName);
  c.timeout = ini.ReadInteger("IP", "Timeout", c.timeout);
  // Only negative values are replaced: -5 becomes 1000 ms, while 0 stays and turns the login check
  // off.
  if (c.timeout < 0) c.timeout = ClientConfig::kDefaultTimeout;
  c.sendChanges = ini.ReadBool("MOTOR", "Sendchanges", c.sendChanges);
  c.tls = ini.ReadBool("TLS", "On", c.tls);
  return c;
}

bool WriteSendChanges(IniFile& ini, bool on) { return ini.WriteBool("MOTOR", "SendChanges", on); }
