#pragma once
// TLS pieces of the test kit: a certificate and key of a test's own, a small TLS server
// that records what its peer sends, a proxy on loopback that records the bytes between two
// programs, and a man in the middle that shows its own certificate to the client and speaks
// TLS to the real host behind it. Everything listens on 127.0.0.1 and a port of the system's
// choice, and ends with its object.
#include <QByteArray>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "clientlistener.h"
#include "tempdir.h"
#include "tlsidentity.h"

namespace testsupport {

// A fresh self-signed pair, made by tarvex's own code in a directory of the test's own.
class TestIdentity {
 public:
  TestIdentity() : identity_(LoadTlsIdentity(TlsSettings{true, {}, {}}, dir_.path())) {}
  bool ok() const { return identity_.ok; }
  const TlsIdentityResult& Result() const { return identity_; }
  const QString& Fingerprint() const { return identity_.fingerprint; }
  QSslConfiguration ServerConfiguration() const { return ServerTlsConfiguration(identity_); }

 private:
  TempDir dir_{"tlsid"};
  TlsIdentityResult identity_;
};

// A TLS server with one peer at a time: records every decrypted read and answers as its
// script says.
class TlsTestServer : public QObject {
 public:
  std::function<QByteArray(const QByteArray&)> script = [](const QByteArray&) { return QByteArray(); };
  QByteArray stream;  // everything received, decrypted
  QByteArray greeting;  // sent as soon as a peer's handshake is done, when not empty
  int handshakes = 0;

  explicit TlsTestServer(const TestIdentity& identity) {
    listener_.SetTls(identity.ServerConfiguration());
    listener_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* s = listener_.nextPendingConnection()) {
        ++handshakes;
        peer_ = s;
        if (!greeting.isEmpty()) s->write(greeting);
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
          const QByteArray m = s->readAll();
          stream += m;
          const QByteArray reply = script(m);
          if (!reply.isEmpty()) s->write(reply);
        });
      }
    });
  }
  quint16 Port() const { return listener_.serverPort(); }
  void Send(const QByteArray& text) {
    if (peer_) peer_->write(text);
  }

 private:
  ClientListener listener_;
  QPointer<QTcpSocket> peer_;
};

// Forwards each connection to 127.0.0.1:`target` and records the bytes each way as they
// pass, whatever they are.
class RecordingProxy : public QObject {
 public:
  QByteArray toHost, toClient;

  explicit RecordingProxy(quint16 target) : target_(target) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        auto* host = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::readyRead, host, [this, client, host] {
          pendingToHost_ += client->readAll();
          if (host->state() == QAbstractSocket::ConnectedState) Flush(host);
        });
        QObject::connect(host, &QTcpSocket::connected, host, [this, host] { Flush(host); });
        QObject::connect(host, &QTcpSocket::readyRead, client, [this, client, host] {
          const QByteArray bytes = host->readAll();
          toClient += bytes;
          client->write(bytes);
        });
        QObject::connect(host, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(client, &QTcpSocket::disconnected, host, &QTcpSocket::disconnectFromHost);
        host->connectToHost(QHostAddress::LocalHost, target_);
      }
    });
  }
  quint16 Port() const { return server_.serverPort(); }

 private:
  void Flush(QTcpSocket* host) {
    toHost += pendingToHost_;
    host->write(pendingToHost_);
    pendingToHost_.clear();
  }
  QTcpServer server_;
  quint16 target_;
  QByteArray pendingToHost_;
};

// A man in the middle: TLS with its own certificate toward the client, TLS toward the
// host at 127.0.0.1:`target` (whose certificate it takes unchecked), and what the client
// sends it in the clear recorded in `fromClient`.
class MitmProxy : public QObject {
 public:
  QByteArray fromClient;
  int clientHandshakes = 0;

  MitmProxy(const TestIdentity& own, quint16 target) : target_(target) {
    listener_.SetTls(own.ServerConfiguration());
    listener_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* client = listener_.nextPendingConnection()) {
        ++clientHandshakes;
        auto* host = new QSslSocket(client);
        host->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(client, &QTcpSocket::readyRead, host, [this, client, host] {
          const QByteArray bytes = client->readAll();
          fromClient += bytes;
          host->write(bytes);
        });
        QObject::connect(host, &QTcpSocket::readyRead, client,
                         [client, host] { client->write(host->readAll()); });
        host->connectToHostEncrypted(QStringLiteral("127.0.0.1"), target_);
      }
    });
  }
  quint16 Port() const { return listener_.serverPort(); }

 private:
  ClientListener listener_;
  quint16 target_;
};

}  // namespace testsupport
