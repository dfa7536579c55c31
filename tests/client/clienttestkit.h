#pragma once
// Test kit for the client window: a scripted host on loopback, an answerer for the modal
// dialogs, and a temporary pelmora.ini.
#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "processguard.h"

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

// What one modal dialog looked like when it was answered.
struct SeenDialog {
  QString objectName, title, label, text;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  int maxLength = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers modal dialogs as they come up, polling for a bounded time. `answer` gets each
// dialog and returns the text to enter, or nothing to cancel; message boxes are accepted.
class DialogAnswerer : public QObject {
 public:
  std::function<std::optional<QString>(const SeenDialog&)> answer =
      [](const SeenDialog&) { return std::optional<QString>(); };
  QList<SeenDialog> seen;

  explicit DialogAnswerer(int ms = 15000) : deadline_(ms) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  bool Saw(const QString& objectName) const {
    for (const auto& d : seen)
      if (d.objectName == objectName) return true;
    return false;
  }

 private:
  void Poll() {
    if (deadline_.hasExpired()) timer_.stop();
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog == last_ || !dialog->isVisible()) return;
    last_ = dialog;
    SeenDialog d;
    d.objectName = dialog->objectName();
    d.title = dialog->windowTitle();
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
      d.label = input->labelText();
      d.text = input->textValue();
      d.echo = input->textEchoMode();
      if (auto* field = input->findChild<QLineEdit*>()) d.maxLength = field->maxLength();
      seen.append(d);
      const std::optional<QString> reply = answer(d);
      if (reply) {
        input->setTextValue(*reply);
        input->accept();
      } else {
        input->reject();
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      d.text = box->text();
      d.icon = box->icon();
      seen.append(d);
      box->accept();
    }
  }

  QTimer timer_;
  QDeadlineTimer deadline_;
  QPointer<QDialog> last_;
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
