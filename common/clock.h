#pragma once
// Monotonic time source shared by the simulated module and the motion loop, so that
// tests can run both on a clock of their own.
#include <atomic>
#include <chrono>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds Now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  std::chrono::nanoseconds Now() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
};

// A clock that moves only when told to; safe to read and advance from several threads.
class ManualClock final : public Clock {
 public:
  std::chrono::nanoseconds Now() const override {
    return std::chrono::nanoseconds(now_.load());
  }
  void Advance(std::chrono::nanoseconds d) { now_.fetch_add(d.count()); }

 private:
  std::atomic<std::chrono::nanoseconds::rep> now_{0};
};

// The time on `clock`, or on the steady clock when there is none.
inline std::chrono::nanoseconds NowOn(const Clock* clock) {
  return clock != nullptr ? clock->Now() : SteadyClock().Now();
}
