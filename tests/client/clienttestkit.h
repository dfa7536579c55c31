#pragma once
// Test kit for the client window: a scripted host on loopback, an answerer for the modal
// dialogs (tests/support), and a temporary pelmora.ini.
#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

#include "dialoganswerer.h"
#include "processguard.h"

using testsupport::DialogAnswerer;
using testsupport::SeenDialog;

// A host that records every read as one message and answers as its script says.
class ScriptedHost : public QObject {
 public:
  // Answer to each message: returns the reply (empty: none).
  std::function<QByteArray(const QByteArray&)> script = [](const QByteArray&) { return QByteArray(); };

  ScriptedHost() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        if (!peer_) peer_ = s;
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
          const QByteArray m = s->readAll();
          messages.append(m);
          stream += m;
          const QByteArray reply = script(m);
          if (!reply.isEmpty()) s->write(reply);
        });
      }
    });
  }
  quint16 Port() const { return server_.serverPort(); }
  bool Connected() const { return peer_ && peer_->state() == QAbstractSocket::ConnectedState; }
  void Send(const QByteArray& text) {
    if (peer_) {
      peer_->write(text);
      peer_->flush();
    }
  }
  void Close() {
    if (peer_) peer_->close();
  }
  bool WaitForStream(const QByteArray& expected, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (stream != expected && !deadline.hasExpired()) QTest::qWait(5);
    return stream == expected;
  }

  QList<QByteArray> messages;
  QByteArray stream;

 private:
  QTcpServer server_;
  QPointer<QTcpSocket> peer_;
};

// A temporary directory with pelmora.ini, named to the client through PELMORA_INI (put
// back as it was when the object ends).
class TempIni {
 public:
  explicit TempIni(const QByteArray& content, bool create = true) {
    guard_.KeepsEnv("PELMORA_INI");
    path_ = dir_.filePath(QStringLiteral("pelmora.ini"));
    if (create) {
      QFile f(path_);
      f.open(QIODevice::WriteOnly);
      f.write(content);
    }
    qputenv("PELMORA_INI", path_.toLocal8Bit());
  }
  const QString& Path() const { return path_; }
  QByteArray Content() const {
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  testsupport::ProcessGuard guard_;
  QTemporaryDir dir_;
  QString path_;
};
