#include "modulewatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "motinter.h"
#include "motinter_testing.h"
#include "usb.h"

namespace motinter::modulewatch {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

const std::string kNotAnswering =
    "Modul antwortet nicht - gemeldete Positionen sind bis auf weiteres keine Messwerte";
const std::string kAnswersAgain = "Modul antwortet wieder";
const std::string kOffFailed =
    "Motor konnte nicht ausgeschaltet werden, Modul antwortet nicht - versuche es weiter";
const std::string kOffDone = "Motor ausgeschaltet";
const std::string kMayStillRun =
    "Motor konnte beim Beenden nicht ausgeschaltet werden - Motor l\xE4uft m\xF6glicherweise noch!";

std::atomic<bool> Watching{false};
std::atomic<bool> Answering{true};
std::atomic<bool> OffOwed{false};
std::atomic<bool> OffFailureLogged{false};

// The reopen back-off, on the motion clock.
std::mutex ReopenMutex;
nanoseconds NextReopen{0};
std::int32_t ReopenPauseMs = kFirstReopenPauseMs;

// The keeper thread: started by whoever finds work for it outside a move, stopped by a
// new move and at the end.
std::mutex KeeperMutex;
std::condition_variable KeeperWake;
bool KeeperRunning = false;  // guarded by KeeperMutex: its body has not returned yet
bool KeeperStop = false;     // guarded by KeeperMutex
bool MoveRunning = false;    // guarded by KeeperMutex

void StopKeeper();

// A keeper still running when the program ends is stopped and joined, never left to
// terminate it.
struct KeeperHolder {
  std::thread thread;
  ~KeeperHolder() { StopKeeper(); }
} Keeper;

bool DeviceAway() { return MotorDeviceLost(); }

// DevicePresent is set from what the device layer says at that moment, under one lock:
// a failure noted on one thread must not overwrite a reopen that another just made.
std::mutex PresenceMutex;
bool UpdatePresence() {
  std::lock_guard<std::mutex> lock(PresenceMutex);
  const bool present = !DeviceAway();
  DevicePresent = present;
  return present;
}

// Opens a device that went away again, whatever the back-off says; true when it is there.
bool ReopenNow() {
  if (!Watching.load() || !DeviceAway()) return true;
  if (!ReopenMotorDevice()) return false;
  return UpdatePresence();
}

bool KeeperHasWork() { return OffOwed.load() || DeviceAway(); }

bool ReopenWhenDue();

// Waits until the motion clock reaches `until`; false when the keeper is told to stop.
// A manual clock is moved by its owner (a test), so the keeper only watches it.
bool KeeperWaitUntil(nanoseconds until) {
  std::unique_lock<std::mutex> lock(KeeperMutex);
  for (;;) {
    if (KeeperStop) return false;
    const nanoseconds now = MotionNow();
    if (now >= until) return true;
    if (MotionClockIsManual()) {
      KeeperWake.wait_for(lock, milliseconds(1));
    } else {
      KeeperWake.wait_for(lock, until - now);
    }
  }
}

void KeeperBody() {
  nanoseconds next = MotionNow();
  for (;;) {
    // After a request that took long (a stalled link) the next try comes at once, but
    // the missed ones are not made up back to back.
    next = std::max(next + milliseconds(kOffRetryMs), MotionNow());
    if (!KeeperWaitUntil(next)) break;
    if (OffOwed.load()) {
      ReopenNow();
    } else {
      ReopenWhenDue();
    }
    if (!DeviceAway() && OffOwed.load()) MotorOff();
    // Decided under the lock that starting a keeper takes, so that work noted from now on
    // finds this keeper gone and starts another instead of being left to it.
    std::lock_guard<std::mutex> lock(KeeperMutex);
    if (!KeeperHasWork()) {
      KeeperRunning = false;
      return;
    }
  }
  std::lock_guard<std::mutex> lock(KeeperMutex);
  KeeperRunning = false;
}

// Starts the keeper unless a move runs or it runs already. Needs KeeperMutex held.
void StartKeeperLocked() {
  if (MoveRunning || KeeperRunning || !Watching.load()) return;
  // A keeper that has returned is joined here, at once (its last act was to say so).
  if (Keeper.thread.joinable()) Keeper.thread.join();
  KeeperStop = false;
  KeeperRunning = true;
  try {
    Keeper.thread = std::thread(KeeperBody);
  } catch (const std::system_error&) {
    KeeperRunning = false;  // tried again at the next failure or move end
  }
}

void StartKeeper() {
  std::lock_guard<std::mutex> lock(KeeperMutex);
  StartKeeperLocked();
}

void StopKeeper() {
  std::thread stopping;
  {
    std::lock_guard<std::mutex> lock(KeeperMutex);
    KeeperStop = true;
    stopping = std::move(Keeper.thread);
  }
  KeeperWake.notify_all();
  if (stopping.joinable()) stopping.join();
}

void ResetReopenPause() {
  std::lock_guard<std::mutex> lock(ReopenMutex);
  ReopenPauseMs = kFirstReopenPauseMs;
  NextReopen = nanoseconds(0);
}

}  // namespace

void Begin() {
  End();
  ResetReopenPause();
  Answering = true;
  OffOwed = false;
  OffFailureLogged = false;
  Watching = true;
}

void End() {
  Watching = false;
  StopKeeper();
  std::lock_guard<std::mutex> lock(KeeperMutex);
  MoveRunning = false;
}

void NoteRequest(bool answered) {
  if (!Watching.load()) return;
  if (answered) {
    if (!Answering.exchange(true)) {
      ResetReopenPause();
      PostHostText(kAnswersAgain, false);
    }
    return;
  }
  if (Answering.exchange(false)) PostHostText(kNotAnswering, false);
  if (DeviceAway() && !UpdatePresence()) StartKeeper();
}

void NoteMotorOff(bool done) {
  if (!Watching.load()) return;
  if (done) {
    OffOwed = false;
    if (OffFailureLogged.exchange(false)) PostHostText(kOffDone, false);
    return;
  }
  OffOwed = true;
  if (!OffFailureLogged.exchange(true)) PostHostText(kOffFailed, false);
  StartKeeper();
}

void NoteDriveWritten() {
  OffOwed = false;
  OffFailureLogged = false;
}

bool OffPending() { return OffOwed.load(); }

namespace {
bool ReopenWhenDue() {
  if (!Watching.load() || !DeviceAway()) return true;
  {
    std::lock_guard<std::mutex> lock(ReopenMutex);
    const nanoseconds now = MotionNow();
    if (now < NextReopen) return false;
    NextReopen = now + milliseconds(ReopenPauseMs);
    ReopenPauseMs = std::min(ReopenPauseMs * 2, kLongestReopenPauseMs);
  }
  return ReopenNow();
}
}  // namespace

bool ReopenIfDue() {
  // A move told to stop ends with this pass: a reopen now would only give its read a new
  // connection to wait on while the stop waits for the move. The keeper opens it after.
  if (StopRequest.load()) return !DeviceAway();
  return ReopenWhenDue();
}

void MoveStarting() {
  StopKeeper();
  std::lock_guard<std::mutex> lock(KeeperMutex);
  MoveRunning = true;
}

void MoveEnded() {
  std::lock_guard<std::mutex> lock(KeeperMutex);
  MoveRunning = false;
  if (KeeperHasWork()) StartKeeperLocked();
}

bool SwitchOffBeforeClose(std::int32_t limitMs) {
  MoveStarting();  // the close owns the port now: no keeper beside it
  if (MotorOff()) return true;
  if (!Watching.load()) return false;  // no device was ever there: nothing to retry
  const nanoseconds deadline = MotionNow() + milliseconds(limitMs);
  while (MotionNow() < deadline) {
    MotionSleep(kOffRetryMs);
    ReopenNow();
    if (!DeviceAway() && MotorOff()) return true;
  }
  PostHostText(kMayStillRun, false);
  return false;
}

}  // namespace motinter::modulewatch
