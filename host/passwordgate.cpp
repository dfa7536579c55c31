/*
 * Decides when each password attempt is checked and reports the result. Check either answers on
 * the spot or queues the attempt; Dispatch picks from the queue, Start runs the comparison, and
 * Record keeps the failure count per address that sets the next delay. Digest checks run on pool
 * threads with their own copy of the attempt and post the result back, so the queue, the counts
 * and inFlight_ are touched only on the gate's thread and need no lock.
 */
#include "passwordgate.h"

#include <algorithm>

PasswordGate::PasswordGate(Answer answer, QObject* parent)
    : QObject(parent), answer_(std::move(answer)) {
  pool_.setMaxThreadCount(kChecksInFlight);
  wake_.setSingleShot(true);
  connect(&wake_, &QTimer::timeout, this, &PasswordGate::Dispatch);
}

// A running check still uses this object to post its result, so the pool must be idle before the
// members go.
PasswordGate::~PasswordGate() { pool_.waitForDone(); }

PasswordGate::Clock::time_point PasswordGate::NotBefore(const QString& peer) const {
  const auto it = failures_.find(peer);
  if (it == failures_.end() || it->second.count < kFreeFailures) return {};
  // With the third failure the wait is 250 ms, with the fourth 500 ms, and from the eighth (250 *
  // 32) it stays at 8000 ms. The cap of 15 keeps the shift within int however high the count
  // climbs.
  const int doublings = std::min(it->second.count - kFreeFailures, 15);
  return it->second.last + std::min<Clock::duration>(kFirstDelay * (1 << doublings), kMaxDelay);
}

std::optional<bool> PasswordGate::Check(quint64 connection, const QString& peer,
                                        const PasswordCheck& password, std::string attempt) {
  Attempt a{connection, peer, password, std::move(attempt)};
  // Answered at once only while nothing waits, so a new attempt cannot overtake a queued one.
  if (!password.IsDigest() && waiting_.empty() && NotBefore(a.peer) <= Clock::now()) {
    const bool matches = password.Matches(a.text);
    Record(a.peer, matches);
    return matches;
  }
  waiting_.push_back(std::move(a));
  // On the next turn, not now: an answer given here would run the server's handling of
  // texts again from within its handling of this one.
  QMetaObject::invokeMethod(this, [this] { Dispatch(); }, Qt::QueuedConnection);
  return std::nullopt;
}

// Reaches only queued attempts. One already handed to the pool still gets its answer, under the
// number of the closed connection.
void PasswordGate::Forget(quint64 connection) {
  std::erase_if(waiting_, [connection](const Attempt& a) { return a.connection == connection; });
}

int PasswordGate::FailureCount(const QString& peer) const {
  const auto it = failures_.find(peer);
  return it == failures_.end() ? 0 : it->second.count;
}

void PasswordGate::Dispatch() {
  for (;;) {
    // Of the attempts that may be checked now, the one from the address with the fewest
    // failures goes first, the oldest among equals: a peer that keeps failing waits behind
    // one that has not.
    const Clock::time_point now = Clock::now();
    // The earliest moment at which one of the held-back attempts may be checked.
    std::optional<Clock::time_point> wake;
    auto next = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      const Clock::time_point notBefore = NotBefore(it->peer);
      if (notBefore > now) {
        wake = std::min(wake.value_or(notBefore), notBefore);
      } else if (next == waiting_.end() || FailureCount(it->peer) < FailureCount(next->peer)) {
        next = it;
      }
    }
    if (wake) {
      using std::chrono::duration_cast;
      using std::chrono::milliseconds;
      // The cast cuts off fractions, so one is added: 249.6 ms becomes 250, not 249, which would
      // wake before the attempt is due.
      wake_.start(int(duration_cast<milliseconds>(*wake - now).count()) + 1);
    }
    if (next == waiting_.end()) return;
    if (next->password.IsDigest() && inFlight_ >= kChecksInFlight) return;  // a check ends first
    Attempt attempt = std::move(*next);
    waiting_.erase(next);
    Start(std::move(attempt));  // may answer at once, and so change what waits
  }
}

void PasswordGate::Start(Attempt attempt) {
  if (!attempt.password.IsDigest()) {
    const bool matches = attempt.password.Matches(attempt.text);
    Record(attempt.peer, matches);
    answer_(attempt.connection, matches, attempt.text);
    return;
  }
  ++inFlight_;
  pool_.start([this, attempt = std::move(attempt)] {
    const bool matches = attempt.password.Matches(attempt.text);
    QMetaObject::invokeMethod(
        this,
        [this, connection = attempt.connection, peer = attempt.peer, text = attempt.text,
         matches] {
          // The slot is freed and the failure recorded before Dispatch chooses again, since both
          // decide what may start next.
          --inFlight_;
          Record(peer, matches);
          answer_(connection, matches, text);
          Dispatch();
        },
        Qt::QueuedConnection);
  });
}

void PasswordGate::Record(const QString& peer, bool matches) {
  if (matches) {
    failures_.erase(peer);
    return;
  }
  const Clock::time_point now = Clock::now();
  Failures& f = failures_[peer];
  ++f.count;
  f.last = now;
  // Pruning starts with the 1025th address: stale entries go first, then those with the oldest
  // last failure. The entry just updated carries the newest time and so outlasts the others.
  if (failures_.size() <= kMaxAddresses) return;
  std::erase_if(failures_, [now](const auto& entry) { return now - entry.second.last > kForgetAfter; });
  while (failures_.size() > kMaxAddresses)
    failures_.erase(std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
      return a.second.last < b.second.last;
    }));
}
