#include "clientconfig.h"

#include <QCoreApplication>
#include <QDir>

#include "inifile.h"

std::string ClientIniPath() {
  const QByteArray fromEnv = qgetenv("PELMORA_INI");
  if (!fromEnv.isEmpty()) return fromEnv.toStdString();
  const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + '/');
  return (dir + QStringLiteral("pelmora.ini")).toLocal8Bit().toStdString();
}

ClientConfig ReadClientConfig(const IniFile& ini) {
  ClientConfig c;
  c.port = ini.ReadInteger("IP", "PORT", c.port);
  c.password = ini.ReadString("IP", "Password", c.password);
  c.serverName = ini.ReadString("IP", "Servername", c.serverName);
  c.timeout = ini.ReadInteger("IP", "Timeout", c.timeout);
  if (c.timeout < 0) c.timeout = ClientConfig::kDefaultTimeout;
  c.sendChanges = ini.ReadBool("MOTOR", "Sendchanges", c.sendChanges);
  return c;
}

bool WriteSendChanges(IniFile& ini, bool on) { return ini.WriteBool("MOTOR", "SendChanges", on); }
