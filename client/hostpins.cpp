/*
 * Stores and reads a host's certificate fingerprint in the ini file under a key of host and port.
 * Stored and computed fingerprints are brought to the same form, upper-case pairs joined by
 * colons, so the caller can compare them as plain strings.
 */
#include "hostpins.h"

#include "inifile.h"

#if QT_CONFIG(ssl)
#include <QCryptographicHash>
#include <QSslCertificate>
#endif

std::optional<QString> NormalizedFingerprint(const QString& text) {
  QString hex;
  for (const QChar c : text) {
    if (c == u':' || c == u' ' || c == u'\t') continue;
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
      return std::nullopt;
    hex += c.toUpper();
  }
  // A SHA-256 digest has 32 bytes and so 64 hex digits; shorter or longer text is no fingerprint.
  if (hex.size() != 64) return std::nullopt;
  QString shown;
  for (int i = 0; i < hex.size(); i += 2) {
    if (i > 0) shown += u':';
    shown += hex.mid(i, 2);
  }
  return shown;
}

QString PinKey(const QString& host, int port) {
  return host.trimmed().toLower() + u':' + QString::number(port);
}

HostPin ReadPin(const IniText& ini, const QString& host, int port) {
  HostPin pin;
  const std::string key = PinKey(host, port).toLatin1().toStdString();
  pin.present = ini.HasKey(kPinSection, key);
  if (!pin.present) return pin;
  pin.text = QString::fromLatin1(ini.ReadString(kPinSection, key, ""));
  // An entry that is present but unreadable stays without a fingerprint, and ClientSocketEncrypted
  // then refuses the connection instead of asking as for an unknown host.
  pin.fingerprint = NormalizedFingerprint(pin.text);
  return pin;
}

bool WritePin(IniFile& ini, const QString& host, int port, const QString& fingerprint) {
  const QString key = PinKey(host, port);
  // A name beyond Latin-1 would not read back as the same key.
  if (QString::fromLatin1(key.toLatin1()) != key) return false;
  return ini.WriteString(kPinSection, key.toLatin1().toStdString(), fingerprint.toStdString());
}

#if QT_CONFIG(ssl)
QString CertificateFingerprint(const QSslCertificate& certificate) {
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}
#endif
