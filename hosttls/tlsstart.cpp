/*
 * Turns the TLS settings into the listener's state and the lines to be logged, before the port
 * opens. The caller must look at `listen` first: with TLS off the default result comes back, with
 * listen true and no lines, while a failed load sets it to false and leaves the listener
 * untouched.
 */
#include "tlsstart.h"

#include "clientlistener.h"
#include "latin1.h"
#include "tlsidentity.h"

namespace {
std::string Shown(const std::filesystem::path& file) {
#ifdef _WIN32
  return Latin1Bytes(QString::fromStdWString(file.wstring()));
#else
  return file.string();
#endif
}
}  // namespace

TlsStart PrepareClientListener(ClientListener& listener, const TlsSettings& settings,
                               const std::filesystem::path& iniDir) {
  TlsStart start;
  if (!settings.on) return start;
  const TlsIdentityResult identity = LoadTlsIdentity(settings, iniDir);
  if (!identity.ok) {
    start.listen = false;
    start.logLines.push_back("TLS nicht m\xF6glich: " + Latin1Bytes(identity.error) +
                             " - der Client-Port lauscht nicht");
    return start;
  }
#if QT_CONFIG(ssl)
  start.configuration = ServerTlsConfiguration(identity);
  // Must come before the port listens, as only connections accepted afterwards speak TLS. The same
  // configuration stays in the result for other ports.
  listener.SetTls(start.configuration);
#endif
  if (identity.made)
    start.logLines.push_back("TLS: neues Schl\xFCsselpaar gemacht: " + Shown(identity.certificateFile) +
                             ", " + Shown(identity.keyFile) + " (nur f\xFCr den Besitzer lesbar)");
  start.logLines.push_back("TLS an (1.2 oder neuer), Zertifikat " + Shown(identity.certificateFile));
  start.logLines.push_back("TLS-Fingerabdruck (SHA-256): " + Latin1Bytes(identity.fingerprint));
  start.fingerprint = identity.fingerprint;
  return start;
}

std::string HandshakeFailedLine(const QString& peer, const QString& why) {
  return "TLS-Verbindung von " + Latin1Bytes(peer) + " geschlossen: " + Latin1Bytes(why);
}
