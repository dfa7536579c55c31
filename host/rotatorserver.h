#pragma once
// The rotator port: a listener beside the host's own server that speaks the network
// rotator protocol (that of Hamlib's rotctld) to any number of clients up to
// kMaxConnections, each with its own session. Everything runs on the window's thread;
// a move started here is the host's one move, with its notices.
//
// Bounds: a client's unread input waits in a buffer of kReadBuffer bytes and is worked
// off kReadPerTurn bytes per event-loop turn, so a flood cannot hold up the window or the
// other connections; once its session has spent the budget of commands that act on the
// module (rotator::kActingBudget per kBudgetWindow, see rotatorsession.h), the rest of
// the turn's input waits for the next window on a timer. Replies a client does not read
// are kept up to kMaxUnsent bytes, then the connection is dropped. A connection beyond
// the limit gets "RPRT -14" and is closed.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "motorrotator.h"
#include "rotatorsession.h"
#include "rotatorsettings.h"

class AcceptPause;
class QTcpSocket;

class RotatorServer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = 8;
  static constexpr qint64 kReadBuffer = 4096;
  static constexpr qint64 kReadPerTurn = 1024;
  static constexpr qint64 kMaxUnsent = 64 * 1024;

  // `log` writes one line to the window's log (moves, stops, refusals; never polls).
  RotatorServer(const rotator::RotatorSettings& settings,
                std::function<void(const std::string&)> log, QObject* parent = nullptr);
  ~RotatorServer() override;

  // Listens on the settings' address and port and logs the outcome; false on failure.
  bool Start();
  // Closes every connection and the listener.
  void Close();
  int ConnectionCount() const { return int(connections_.size()); }
  // "Rotator 127.0.0.1:4533: 2 verbunden" (and ", 3 abgewiesen"), for the status bar.
  QString Summary() const;

 signals:
  void ConnectionsChanged();

 private:
  struct Connection {
    QTcpSocket* socket = nullptr;
    // Its own face of the motion core, so that each move or stop it logs names this peer.
    std::unique_ptr<rotator::MotorRotator> backend;
    std::unique_ptr<rotator::RotatorSession> session;
    std::string peer;
    bool turnQueued = false;  // the rest of its input is worked off on the next turn
    std::string untaken;      // input read but not yet taken: the session's budget was spent
    bool resumeTimed = false;  // ... and the timer of the next window runs
  };

  void Accept();
  void Serve(QTcpSocket* socket);
  void QueueTurn(Connection& connection);
  void ResumeInNextWindow(Connection& connection);
  void Forget(QTcpSocket* socket);
  Connection* Find(QTcpSocket* socket);

  rotator::RotatorSettings settings_;
  std::function<void(const std::string&)> log_;
  QTcpServer server_;
  AcceptPause* acceptPause_ = nullptr;  // belongs to server_
  std::vector<std::unique_ptr<Connection>> connections_;
  int refused_ = 0;               // connections turned away at the limit, since start
  QElapsedTimer lastRefusalLog_;  // refusals are logged at most once a minute
};
