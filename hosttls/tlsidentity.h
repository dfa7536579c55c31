#pragma once
// The certificate and key the client port shows: the files tarvex.ini names, or the pair
// kept beside tarvex.ini, made at the first start with TLS on. The key file is created
// readable and writable by its owner only (on Windows an ACL for the owner alone).
#include <QString>
#include <QtNetwork/qtnetworkglobal.h>  // QT_CONFIG(ssl)
#include <filesystem>
#include <optional>

#include "tlssettings.h"

#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#endif

// The names of the pair made beside tarvex.ini.
inline constexpr const char* kOwnCertificateFile = "tarvex-cert.pem";
inline constexpr const char* kOwnKeyFile = "tarvex-key.pem";

struct TlsIdentityResult {
  bool ok = false;
  QString error;    // why not, when !ok
  bool made = false;  // the pair was made now (first start)
  std::filesystem::path certificateFile, keyFile;
  QString fingerprint;  // SHA-256 of the certificate, as FingerprintText gives it
#if QT_CONFIG(ssl)
  QSslCertificate certificate;
  QSslKey key;
#endif
};

// Whether this build can serve TLS at all (Qt with a TLS backend).
bool TlsAvailable();

// Loads the named pair, or the own pair beside tarvex.ini (`iniDir`), making it when
// neither of its files exists. Refuses a half pair, a file that does not read as PEM, and
// a key that does not belong to the certificate.
TlsIdentityResult LoadTlsIdentity(const TlsSettings& settings, const std::filesystem::path& iniDir);

#if QT_CONFIG(ssl)
// "AB:CD:..." (upper-case hex of the SHA-256 digest of the DER form, colon between bytes):
// what the log and window show and what the client compares.
QString FingerprintText(const QSslCertificate& certificate);

// The server side of the client port: this certificate and key, TLS 1.2 or later, the
// client's certificate neither asked for nor checked.
QSslConfiguration ServerTlsConfiguration(const TlsIdentityResult& identity);
#endif
