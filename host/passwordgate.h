#pragma once
// The password attempts of connections that have not logged in, checked in turn. A
// remembered password is a slow digest: its checks run off the window's thread, at most
// kChecksInFlight at once, one attempt per connection at a time. The attempt from the
// address with the fewest failures goes first (the oldest among equals), so that peers
// that flood cannot push the user's attempt back. After kFreeFailures failed attempts
// from one address its next attempts wait, kFirstDelay after the last failure, doubling up
// to kMaxDelay; a login from there clears that. Attempts stay unlimited over time.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "passwordcheck.h"

class PasswordGate : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kChecksInFlight = 2;
  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::milliseconds kFirstDelay{250};
  static constexpr std::chrono::milliseconds kMaxDelay{8000};
  // Failure records kept; the oldest goes first beyond that, and any after kForgetAfter.
  static constexpr std::size_t kMaxAddresses = 1024;
  static constexpr std::chrono::minutes kForgetAfter{10};

  // `answer` gets every answer given later (not those Check returns itself), with the
  // attempt it answers.
  using Answer =
      std::function<void(quint64 connection, bool matches, const std::string& attempt)>;
  explicit PasswordGate(Answer answer, QObject* parent = nullptr);
  ~PasswordGate() override;  // waits for the running checks; their answers are dropped

  // Checks one attempt of `connection` (which has no other attempt here) from `peer` (its
  // address as PeerAddressText gives it). A plain password that nothing holds back is
  // answered at once, as the return value; otherwise nullopt, and the answer comes later
  // through the callback.
  std::optional<bool> Check(quint64 connection, const QString& peer,
                            const PasswordCheck& password, std::string attempt);
  // The connection closed: an attempt of it still waiting is dropped.
  void Forget(quint64 connection);

 private:
  struct Attempt {
    quint64 connection = 0;
    QString peer;
    PasswordCheck password;
    std::string text;
  };
  struct Failures {
    int count = 0;
    Clock::time_point last;
  };

  Clock::time_point NotBefore(const QString& peer) const;
  int FailureCount(const QString& peer) const;
  void Dispatch();  // starts what may start now; wakes itself for what must wait
  void Start(Attempt attempt);
  void Record(const QString& peer, bool matches);

  Answer answer_;
  std::deque<Attempt> waiting_;  // in the order they came; one per connection
  int inFlight_ = 0;
  std::map<QString, Failures> failures_;
  QThreadPool pool_;
  QTimer wake_;
};
