/*
 * Accepts connections and, once TLS is set, holds each one back until its handshake is done. A
 * finished handshake puts the socket among the server's pending connections; an error, a
 * disconnect or the timeout drops it with a HandshakeFailed signal. inHandshake_ and handshakes_
 * follow the sockets in between and must change together.
 */
#include "clientlistener.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

ClientListener::ClientListener(QObject* parent) : QTcpServer(parent) {}

#if QT_CONFIG(ssl)
void ClientListener::SetTls(const QSslConfiguration& configuration) {
  // Copied into each socket as it is accepted, so a later call affects new connections only.
  configuration_ = configuration;
  tls_ = true;
}
#endif

void ClientListener::AbortHandshakes() {
  for (QTcpSocket* socket : inHandshake_) {
    // Must precede abort: its disconnected signal would run `finish`, which erases from the list
    // this loop is walking.
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();  // its timer goes with it
  }
  inHandshake_.clear();
  handshakes_ = 0;
}

void ClientListener::incomingConnection(qintptr descriptor) {
#if QT_CONFIG(ssl)
  if (!tls_) {
    QTcpServer::incomingConnection(descriptor);
    return;
  }
  if (handshakes_ >= kMaxHandshakes) {
    // Takes over the descriptor just to read the peer's address and close the connection.
    QTcpSocket refused;
    refused.setSocketDescriptor(descriptor);
    const QHostAddress peer = refused.peerAddress();
    refused.abort();
    emit HandshakeFailed(peer, QStringLiteral("schon %1 TLS-Handshakes laufen").arg(kMaxHandshakes));
    return;
  }
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  // Counted only once the socket has the descriptor, so the failure above has nothing to undo.
  ++handshakes_;
  inHandshake_.push_back(socket);
  socket->setReadBufferSize(kHandshakeReadLimit);
  socket->setSslConfiguration(configuration_);
  const QHostAddress peer = socket->peerAddress();  // gone once the socket closes

  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  // Ends the handshake one way or the other, once.
  auto finish = [this, socket, timer, peer](bool encrypted, const QString& why) {
    // The mark sits on the timer because each connection below holds its own copy of this lambda,
    // and the timer is what they share.
    if (timer->property("done").toBool()) return;
    timer->setProperty("done", true);
    timer->stop();
    --handshakes_;
    inHandshake_.erase(std::find(inHandshake_.begin(), inHandshake_.end(), socket));
    disconnect(socket, nullptr, this, nullptr);
    if (encrypted) {
      socket->setReadBufferSize(0);  // the server sets its own limits
      addPendingConnection(socket);
      return;
    }
    socket->abort();
    socket->deleteLater();
    emit HandshakeFailed(peer, why);
  };
  connect(timer, &QTimer::timeout, this, [finish, this] {
    finish(false, QStringLiteral("TLS-Handshake nach %1 ms nicht beendet")
                      .arg(qlonglong(handshakeTimeout_.count())));
  });
  connect(socket, &QSslSocket::encrypted, this, [finish] { finish(true, {}); });
  connect(socket, &QSslSocket::errorOccurred, this, [finish, socket](QAbstractSocket::SocketError) {
    finish(false, QStringLiteral("TLS-Handshake gescheitert: ") + socket->errorString());
  });
  connect(socket, &QSslSocket::disconnected, this,
          [finish] { finish(false, QStringLiteral("TLS-Handshake: Verbindung vorher getrennt")); });
  // Started after all outcomes are connected, so even an immediate failure reaches `finish`.
  timer->start(handshakeTimeout_);
  socket->startServerEncryption();
#else
  QTcpServer::incomingConnection(descriptor);
#endif
}
