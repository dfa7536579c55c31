#pragma once
// The certificates pelmora trusts, pinned by their SHA-256 fingerprint in pelmora.ini,
// one key per host and port: [TLSPINS] host:port=AB:CD:... (the host as given in the
// connect dialog, case-blind). A fingerprint written by hand may use either case and
// leave out the colons or put blanks between the bytes.
#include <QString>
#include <QtNetwork/qtnetworkglobal.h>  // QT_CONFIG(ssl)
#include <optional>

class IniFile;
class IniText;
#if QT_CONFIG(ssl)
class QSslCertificate;
#endif

inline constexpr const char* kPinSection = "TLSPINS";

// "AB:CD:..." for 32 bytes of hex in any of the accepted forms; nullopt for anything else.
std::optional<QString> NormalizedFingerprint(const QString& text);

struct HostPin {
  bool present = false;  // a key for this host and port stands in the file
  QString text;          // its value as written
  std::optional<QString> fingerprint;  // normalised; nullopt when the value is none
};

QString PinKey(const QString& host, int port);
HostPin ReadPin(const IniText& ini, const QString& host, int port);
// False when the file cannot be written (or the host cannot be a key).
bool WritePin(IniFile& ini, const QString& host, int port, const QString& fingerprint);

#if QT_CONFIG(ssl)
// The certificate's SHA-256 fingerprint in the pinned form.
QString CertificateFingerprint(const QSslCertificate& certificate);
#endif
