#pragma once
// A QTcpServer stops accepting after an accept fails (out of descriptors, for example)
// and does not start again by itself. AcceptPause starts it again after kPause, never at
// once (that would spin on the connection it cannot take), and reports the failure once
// until an accept succeeds again. It belongs to the server it watches.
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class QTcpServer;

class AcceptPause : public QObject {
 public:
  static constexpr std::chrono::milliseconds kPause{500};

  // `report` gets the server's error text at the first failure of a run of them.
  AcceptPause(QTcpServer* server, std::function<void(const QString&)> report);

  // An accept succeeded: the next failure is reported again.
  void Accepted() { failing_ = false; }
  // The server stops listening: no start is pending any more.
  void Cancel() { retry_.stop(); }

 private:
  void Failed();

  QTcpServer* server_;
  std::function<void(const QString&)> report_;
  QTimer retry_;
  bool failing_ = false;
};
