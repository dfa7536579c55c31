#pragma once
// What the web port needs of the host, and all it may do there: check a password through
// the host's password gate, run a move to an angle, a stop, a drive to the left or right
// limit, and write a line to the host's log. Positions, log lines and the host's other
// clients come the other way, through WebServer's Show... calls.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <string>

class WebBackend {
 public:
  virtual ~WebBackend() = default;

  // Checks one password attempt of the web port's connection `attempt` from `peer` (its
  // address as PeerAddressText gives it) through the same gate as the host's own
  // clients, with its slow-down and bounds; `answer` may be called at once or later,
  // never after ForgetPassword(attempt).
  virtual void CheckPassword(quint64 attempt, const QString& peer, std::string password,
                             std::function<void(bool matches)> answer) = 0;
  // The connection of that attempt closed: its answer is no longer wanted.
  virtual void ForgetPassword(quint64 attempt) = 0;

  // The page in control asks for a move; `who` names it for the log.
  virtual void Goto(int degrees, const QString& who) = 0;
  virtual void Stop(const QString& who) = 0;
  virtual void Left(const QString& who) = 0;
  virtual void Right(const QString& who) = 0;

  // The page in control has gone (closed, dropped, or its phone asleep): for the host's
  // StopOnDisconnect, as when its logged-in client leaves.
  virtual void ControllerLeft(const QString& who) { (void)who; }

  // A line of the web port for the host's log (8-bit text).
  virtual void Log(const std::string& line) = 0;
};
