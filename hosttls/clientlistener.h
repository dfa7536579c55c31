#pragma once
// The client port's listening socket. Plain, it is a QTcpServer. With TLS set it hands on
// only finished encrypted connections (QSslSocket, as QTcpSocket*): each one accepted
// first runs its handshake here, at most kMaxHandshakes at a time (the next is closed at
// once) and each for at most the handshake timeout, so that a peer that opens connections
// and never completes a handshake costs a bounded amount. Connect to
// pendingConnectionAvailable (newConnection also comes for connections still in their
// handshake) and take the connections with nextPendingConnection.
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <vector>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

class ClientListener : public QTcpServer {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDefaultHandshakeTimeout{5000};
  static constexpr int kMaxHandshakes = 16;
  // Read from a peer in its handshake at most this much at a time.
  static constexpr qint64 kHandshakeReadLimit = 16384;

  explicit ClientListener(QObject* parent = nullptr);

#if QT_CONFIG(ssl)
  // From now on, accepted connections speak TLS with this configuration.
  void SetTls(const QSslConfiguration& configuration);
#endif
  bool TlsOn() const { return tls_; }
  void SetHandshakeTimeout(std::chrono::milliseconds timeout) { handshakeTimeout_ = timeout; }
  int HandshakesRunning() const { return handshakes_; }
  // Closes the connections still in their handshakes, without a word: the server stops,
  // and what it had not yet taken over must not reach it later.
  void AbortHandshakes();

 signals:
  // A connection that did not become an encrypted one: its handshake failed, took too long,
  // or found kMaxHandshakes running. `why` in German, for the log.
  void HandshakeFailed(const QHostAddress& peer, const QString& why);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  bool tls_ = false;
#if QT_CONFIG(ssl)
  QSslConfiguration configuration_;
#endif
  std::chrono::milliseconds handshakeTimeout_ = kDefaultHandshakeTimeout;
  int handshakes_ = 0;
  std::vector<QTcpSocket*> inHandshake_;
};
