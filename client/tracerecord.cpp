#include "tracerecord.h"

#include <cstdlib>

void TraceRecord::AddReport(qint64 ms, int ist, int soll) {
  if (!running_) return;
  EndMoveIfQuiet(ms);
  while (!points_.empty() && ms - points_.front().ms > kKeepMs) points_.pop_front();
  TracePoint p{ms, ist, soll, 0, false};
  if (stopPending_) {
    stopPending_ = false;
    p.letter = 'S';
    p.end = true;
    points_.push_back(p);
    return;
  }
  if (InBand(p)) p.letter = 'B';
  // A lone report (the answer to "P") is no move; a started one or a shaft that turns is.
  const bool turned = !points_.empty() && points_.back().ist != ist;
  if (startPending_ || !moveOpen_) moveDirection_ = 0;
  if (startPending_ || turned) moveOpen_ = true;
  startPending_ = false;
  if (turned && moveOpen_) {
    const int direction = ist > points_.back().ist ? 1 : -1;
    p.turn = moveDirection_ != 0 && direction != moveDirection_;
    moveDirection_ = direction;
  }
  points_.push_back(p);
}

void TraceRecord::AddReply(const QByteArray& text) {
  if (!running_) return;
  // A read is one text, so a report sent right behind the reply may follow it there.
  if (text.startsWith("ok Goto ") || text.startsWith("ok, Links") ||
      text.startsWith("ok, Rechts")) {
    EndMove();
    startPending_ = true;
    stopPending_ = false;  // the stop's own report, if it never came, is not this move's
  } else if (text.startsWith("ok, Stop ")) {
    // The stopped move's last report came before this reply; the command's own follows.
    if (moveOpen_ && !points_.empty()) {
      points_.back().letter = 'S';
      points_.back().end = true;
    }
    moveOpen_ = false;
    stopPending_ = true;
  }
}

void TraceRecord::EndMoveIfQuiet(qint64 ms) {
  if (moveOpen_ && !points_.empty() && ms - points_.back().ms >= kQuietMs) EndMove();
}

void TraceRecord::EndMove() {
  if (!moveOpen_ || points_.empty()) return;
  moveOpen_ = false;
  TracePoint& last = points_.back();
  last.end = true;
  // Ended outside the tolerance: at the limit short of a target beyond it.
  if (!InBand(last)) last.letter = last.soll > last.ist ? 'r' : 'l';
}

bool TraceRecord::InBand(const TracePoint& p) const {
  return std::abs(static_cast<long long>(p.ist) - p.soll) <= tolerance_;
}

void TraceRecord::SetRunningReports(bool on) {
  if (on == running_) return;
  running_ = on;
  Clear();
}

void TraceRecord::Clear() {
  points_.clear();
  moveOpen_ = false;
  stopPending_ = false;
  startPending_ = false;
  moveDirection_ = 0;
}

QByteArray TraceRecord::Csv(qint64 fromMs) const {
  QByteArray out = "zeit_s,ist,soll,zustand,ende\n";
  for (const TracePoint& p : points_) {
    if (p.ms < fromMs) continue;
    out += QByteArray::number(p.ms / 1000.0, 'f', 3) + ',' + QByteArray::number(p.ist) + ',' +
           QByteArray::number(p.soll) + ',';
    if (p.letter) out += p.letter;
    out += p.end ? ",1\n" : ",0\n";
  }
  return out;
}
