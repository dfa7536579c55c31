/*
 * Finds, or makes at first use, the certificate and key for the client port, checks them and turns
 * them into a Qt server configuration. LoadTlsIdentity settles which two files count, makes them
 * if neither of the own pair exists, then reads and checks them from disk, so a new pair passes
 * the same tests as an old one. A failure returns a fresh result with only the error text set.
 * ServerTlsConfiguration expects a result that loaded with ok set.
 */
#include "tlsidentity.h"

#include <QFile>
#include <QHostInfo>
#include <system_error>

#include "keypair.h"
#include "qtpath.h"

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace {

// Used to open files as well as to name them in messages, so it must give a name that QFile maps
// back to the same file.
QString Shown(const std::filesystem::path& file) {
#ifdef _WIN32
  return QString::fromStdWString(file.wstring());
#else
  return QFile::decodeName(QByteArray::fromStdString(file.string()));
#endif
}

TlsIdentityResult Failed(QString why) {
  TlsIdentityResult r;
  r.error = std::move(why);
  return r;
}

// The error_code overload does not throw; a path that cannot be examined counts as absent.
bool Exists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

// Only a failed open gives nullopt. An empty file comes back as an empty array and is refused
// later, when it is parsed as PEM.
std::optional<QByteArray> ReadAll(const std::filesystem::path& file, QString* error) {
  QFile f(Shown(file));
  if (!f.open(QIODevice::ReadOnly)) {
    *error = Shown(file) + QStringLiteral(" nicht lesbar: ") + f.errorString();
    return std::nullopt;
  }
  return f.readAll();
}

// Creates `file` anew with `permissions` from the start (never a moment wider), writes it.
bool WriteNew(const std::filesystem::path& file, const QByteArray& bytes,
              QFileDevice::Permissions permissions, QString* error) {
  QFile f(Shown(file));
  // The flush belongs to the test: write may only fill QFile's buffer, and a full disk would
  // otherwise show first in the destructor, which reports nothing.
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions) ||
      f.write(bytes) != bytes.size() || !f.flush()) {
    *error = Shown(file) + QStringLiteral(" nicht schreibbar: ") + f.errorString();
    f.close();
    if (f.exists()) f.remove();
    return false;
  }
  return true;
}

// Makes the own pair; writes the key first, so that a certificate never stands alone.
bool MakeOwnPair(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                 QString* error) {
  const QString host = QHostInfo::localHostName();
  // The common name becomes "tarvex " and the host name, or "tarvex host" where the system gives
  // none.
  const std::optional<PemPair> pair =
      MakeSelfSignedPair(QStringLiteral("tarvex ") + (host.isEmpty() ? QStringLiteral("host") : host), error);
  if (!pair) return false;
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (!WriteNew(keyFile, pair->key, owner, error)) return false;
  if (!WriteNew(certFile, pair->certificate, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                error)) {
    // Without this the key would stay behind alone, and the next start would refuse the half pair
    // instead of making a new one.
    QFile::remove(Shown(keyFile));
    return false;
  }
  return true;
}

}  // namespace

#if QT_CONFIG(ssl)

bool TlsAvailable() { return QSslSocket::supportsSsl(); }

QString FingerprintText(const QSslCertificate& certificate) {
  // Two digits for each of the 32 bytes and 31 colons, 95 characters; bytes 0A FF read "0A:FF".
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

QSslConfiguration ServerTlsConfiguration(const TlsIdentityResult& identity) {
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  c.setLocalCertificate(identity.certificate);
  c.setPrivateKey(identity.key);
  c.setProtocol(QSsl::TlsV1_2OrLater);
  c.setPeerVerifyMode(QSslSocket::VerifyNone);
  // No client certificate is checked, so no authority is needed: the system's list would
  // be copied into every connection's context, most of a handshake's time.
  c.setCaCertificates({});
  return c;
}

#else

bool TlsAvailable() { return false; }

#endif

TlsIdentityResult LoadTlsIdentity(const TlsSettings& settings, const std::filesystem::path& iniDir) {
  if (!TlsAvailable())
    return Failed(QStringLiteral("TLS ist in diesem Build nicht verf\xFC" "gbar (Qt ohne TLS-Backend)"));
  TlsIdentityResult r;
  // One name is enough to leave the own pair aside; the next test then demands the other, so a
  // named file is never combined with an own one.
  const bool named = !settings.certificate.empty() || !settings.key.empty();
  if (named && (settings.certificate.empty() || settings.key.empty()))
    return Failed(QStringLiteral("[TLS] Certificate und Key geh\xF6ren zusammen: beide angeben oder keinen"));
  r.certificateFile = named ? settings.certificate : iniDir / kOwnCertificateFile;
  r.keyFile = named ? settings.key : iniDir / kOwnKeyFile;

  QString error;
  if (!named) {
    const bool haveCert = Exists(r.certificateFile), haveKey = Exists(r.keyFile);
    // A lone half is not replaced silently: a new pair has a new fingerprint, and clients that
    // pinned the old one would no longer accept the host.
    if (haveCert != haveKey)
      return Failed(Shown(haveCert ? r.keyFile : r.certificateFile) +
                    QStringLiteral(" fehlt, die andere H\xE4lfte des Paars ist da: beide l\xF6schen, "
                                   "dann macht tarvex ein neues Paar (mit neuem Fingerabdruck)"));
    if (!haveCert) {
      if (!MakeOwnPair(r.certificateFile, r.keyFile, &error)) return Failed(error);
      r.made = true;
    }
  }
  const std::optional<QByteArray> certPem = ReadAll(r.certificateFile, &error);
  if (!certPem) return Failed(error);
  const std::optional<QByteArray> keyPem = ReadAll(r.keyFile, &error);
  if (!keyPem) return Failed(error);
#if QT_CONFIG(ssl)
  r.certificate = QSslCertificate(*certPem, QSsl::Pem);
  if (r.certificate.isNull())
    return Failed(Shown(r.certificateFile) + QStringLiteral(" ist kein PEM-Zertifikat"));
  // QSslKey must be told the algorithm beforehand, so each is tried until one parses. EC comes
  // first, the kind MakeOwnPair writes. No passphrase is given, so an encrypted key stays null and
  // is refused below.
  for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
    r.key = QSslKey(*keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
    if (!r.key.isNull()) break;
  }
  if (r.key.isNull())
    return Failed(Shown(r.keyFile) + QStringLiteral(" ist kein PEM-Schl\xFCssel (unverschl\xFCsselt)"));
  if (!KeyMatchesCertificate(*certPem, *keyPem))
    return Failed(Shown(r.keyFile) + QStringLiteral(" geh\xF6rt nicht zum Zertifikat ") +
                  Shown(r.certificateFile));
  r.fingerprint = FingerprintText(r.certificate);
#endif
  // Set last, after every check, so ok never goes with a pair that was refused.
  r.ok = true;
  return r;
}
