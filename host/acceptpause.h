#pragma once
// Keeps a QTcpServer from spinning when it cannot accept (out of descriptors, say): the
// waiting connection leaves the listening socket readable, and Qt's server tries again
// on every turn of the event loop. Qt reports such a failure through acceptError only
// until its socket engine has once seen a temporary error (the EAGAIN that ends every
// accept round), so AcceptPause does not rely on that signal: it watches the listening
// socket itself (on Unix; elsewhere only the signal), and when it is readable twice with
// no connection taken in between, it stops the server accepting for kPause, then lets it
// try again. The failure is reported once until an accept succeeds again. It belongs to
// the server it watches.
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class QSocketNotifier;
class QTcpServer;

class AcceptPause : public QObject {
 public:
  static constexpr std::chrono::milliseconds kPause{500};

  // `report` gets a text of the failure at the first of a run of them.
  AcceptPause(QTcpServer* server, std::function<void(const QString&)> report);
  ~AcceptPause() override;

  // The server started listening: watch its socket.
  void Watch();
  // An accept succeeded: the next failure is reported again.
  void Accepted();
  // The server stops listening: no start is pending any more.
  void Cancel();

 private:
  void Readable();
  void Failed(const QString& error);
  void Resume();

  QTcpServer* server_;
  std::function<void(const QString&)> report_;
  int watched_ = -1;                      // a copy of the listening descriptor (Unix)
  QSocketNotifier* notifier_ = nullptr;  // on it while the server listens
  QTimer retry_;
  int readableUnaccepted_ = 0;  // times the socket was readable since the last accept
  bool failing_ = false;
};
