#pragma once
// What tarvex does with [TLS] before its client port listens: off, nothing (the port
// speaks the plain protocol); on, the certificate and key are loaded or made and the
// listener set to TLS, and the log learns the fingerprint. When TLS is asked for and cannot
// be had, the port must stay closed: it never falls back to the clear.
#include <QString>
#include <QtNetwork/qtnetworkglobal.h>  // QT_CONFIG(ssl)
#include <filesystem>
#include <string>
#include <vector>

#include "tlssettings.h"

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

class ClientListener;

struct TlsStart {
  bool listen = true;                 // false: TLS is on and impossible; do not listen
  std::vector<std::string> logLines;  // 8-bit text, in order
  QString fingerprint;                // SHA-256 of the certificate; empty with TLS off
#if QT_CONFIG(ssl)
  // What the listener was given: another TLS port of tarvex shows the same certificate
  // by taking this one (null with TLS off or impossible).
  QSslConfiguration configuration;
#endif
};

TlsStart PrepareClientListener(ClientListener& listener, const TlsSettings& settings,
                               const std::filesystem::path& iniDir);

// The log line for a connection whose handshake did not become an encrypted connection;
// `peer` as the host shows addresses (PeerAddressText).
std::string HandshakeFailedLine(const QString& peer, const QString& why);
