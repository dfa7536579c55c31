#pragma once
// The position reports of the last few minutes, for the trace window: each with its time,
// the two numbers the host sent and the state letter where the client can tell it.
//
// A report carries no letter, so the record tells the letters from what the client sees:
// a report within the stopping tolerance of its target is a 'B' stop (the host stops the
// motor on every pass inside it); the reply "ok, Stop ..." makes the reports around it 'S'.
// A move begins with the host's "ok Goto"/"ok, Links"/"ok, Rechts" or with a report whose
// position changed (a lone report, such as the answer to "P", is no move); its last report
// (before the next start, or once no report came for a while) is its end: 'S' when
// stopped, 'B' inside the tolerance, otherwise the limit short of its target ('r' below
// it, 'l' above). The tolerance is the host's (`MaxBremsWeg`, 2 or 1 in pulse mode); the
// user sets it here to match. Within a move, a report whose position moved the other way
// than the reports before it marks a turn: each is a reversal of the drive, and many in one
// move are a hunting shaft.
#include <QByteArray>
#include <deque>

struct TracePoint {
  qint64 ms = 0;  // since the record started
  int ist = 0;    // position and target as reported
  int soll = 0;
  char letter = 0;   // 'B', 'S', 'r', 'l', or 0 where nothing can be told
  bool end = false;  // the last report of a move
  bool turn = false;  // within a move the shaft turned back here (overshoot, hunting)
};

class TraceRecord {
 public:
  static constexpr qint64 kKeepMs = 5 * 60 * 1000;  // older reports are dropped
  static constexpr qint64 kQuietMs = 1000;          // no report for this long ends a move
  static constexpr int kDefaultTolerance = 3;       // the host's default MaxBremsWeg

  // A report with the numbers as the host sent them, at `ms` (non-decreasing).
  void AddReport(qint64 ms, int ist, int soll);
  // A text of the host that is no report: the replies that start or stop a move count.
  void AddReply(const QByteArray& text);
  // Ends the move seen so far when its last report is kQuietMs old at `ms`.
  void EndMoveIfQuiet(qint64 ms);

  // Degrees around the target within which the host stops; applies to later reports.
  void SetTolerance(int degrees) { tolerance_ = degrees < 0 ? 0 : degrees; }
  int Tolerance() const { return tolerance_; }

  // Off: the host sends only stops and ends, which would draw a false line; the record
  // empties and takes no reports until switched on again (and starts afresh then).
  void SetRunningReports(bool on);
  bool RunningReports() const { return running_; }

  const std::deque<TracePoint>& Points() const { return points_; }

  // "zeit_s,ist,soll,zustand,ende" and one line per report from `fromMs` on, oldest first.
  QByteArray Csv(qint64 fromMs = 0) const;

 private:
  void Clear();
  void EndMove();
  bool InBand(const TracePoint& p) const;

  std::deque<TracePoint> points_;
  int tolerance_ = kDefaultTolerance;
  bool running_ = true;
  bool moveOpen_ = false;      // the newest reports belong to a move not yet ended
  bool stopPending_ = false;   // the next report is the stop command's 'S'
  bool startPending_ = false;  // a move was started; its first report opens it
  int moveDirection_ = 0;      // +1 up, -1 down: how the move's shaft last moved; 0: not yet
};
