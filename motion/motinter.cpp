#include "motinter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "inttext.h"
#include "protocol.h"
#include "moverecord.h"
#include "usb.h"

namespace motinter {

std::atomic<std::uint8_t> MOTOR_OFF{0x0A};
std::atomic<std::uint8_t> MOTOR_Left{0x02};
std::atomic<std::uint8_t> MOTOR_Right{0x08};
std::atomic<std::uint8_t> MaxRight{255};
std::atomic<std::uint8_t> MaxLeft{0};
std::atomic<bool> invertADC{true};
std::atomic<bool> invertDir{false};
std::atomic<std::int32_t> Winkel{360};
std::atomic<std::int32_t> ADCwert{255};
std::atomic<std::int32_t> Run{50};
std::atomic<std::int32_t> Stop{0};
std::atomic<bool> WithPulses{true};
std::atomic<bool> checklimits{true};
std::atomic<std::int32_t> MaxBremsWeg{3};
std::atomic<std::int32_t> MinStops{3};

std::atomic<double> DegreesPerCount{360.0 / 255.0};
std::atomic<std::int32_t> MaxRightPos{360};
std::atomic<std::int32_t> MaxLeftPos{0};
std::atomic<bool> DevicePresent{false};

std::atomic<std::int32_t> Target{0};
std::atomic<char> MotorState{'S'};
std::atomic<bool> StopRequest{false};
std::atomic<NoticeSink*> NotifyWindow{nullptr};

namespace {

constexpr double kDefaultDegreesPerCount = 360.0 / 255.0;
constexpr std::uint8_t kDriveMask = 0xF5;  // keeps every bit but the drive bits 1 and 3

// Guards the waits of the motion thread so that a stop request cannot slip in between a
// wait's check of StopRequest and its going to sleep.
std::mutex WaitMutex;
std::condition_variable WaitWake;
bool MoveActive = false;  // guarded by WaitMutex: a motion thread's body is running

std::shared_ptr<ManualClock> MotionClock;  // null: real time
std::mutex MotionClockMutex;

std::atomic<bool> FailThreadCreation{false};
std::atomic<void (*)()> PassObserver{nullptr};

// The current or last motion thread; touched only by the window's thread. A move still
// running when the program ends is stopped and joined, never left to terminate it.
struct MotionThreadHolder {
  std::thread thread;
  ~MotionThreadHolder() {
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(WaitMutex);
      StopRequest.store(true);
    }
    WaitWake.notify_all();
    thread.join();
  }
} MotionThread;

std::shared_ptr<ManualClock> CurrentMotionClock() {
  std::lock_guard<std::mutex> lock(MotionClockMutex);
  return MotionClock;
}

std::int32_t BoundedWaitMs(std::int32_t ms) { return std::clamp(ms, 0, kMaxWaitMs); }

// The schedule of one move's waits. In real time each wait ends at an absolute deadline
// (the previous one plus its length), so the poll period does not drift by the time a
// pass takes; a stop request cuts any wait short. On a manual clock a wait advances the
// clock by its length at once, or returns at once when a stop is requested.
class WaitSchedule {
 public:
  WaitSchedule() : clock_(CurrentMotionClock()), deadline_(std::chrono::steady_clock::now()) {}

  void Wait(std::int32_t ms) {
    const auto length = std::chrono::milliseconds(BoundedWaitMs(ms));
    if (clock_) {
      if (!StopRequest.load()) clock_->Advance(length);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    deadline_ += length;
    // After an overrun of more than one wait (a stalled port request, say) start afresh
    // rather than running the missed waits back to back.
    if (deadline_ + length < now) deadline_ = now + length;
    std::unique_lock<std::mutex> lock(WaitMutex);
    WaitWake.wait_until(lock, deadline_, [] { return StopRequest.load(); });
  }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::chrono::steady_clock::time_point deadline_;
};

// Tolerance around the target, fixed for a move by the pulse pause at its start.
std::int32_t ToleranceFor(std::int32_t pulsePause) {
  if (pulsePause == 0) return MaxBremsWeg.load();
  if (pulsePause == 10) return 2;
  return 1;
}

// Reads port 1, merges `pattern` over the drive bits, writes it back and sets `letter`.
// Nothing happens when port 1 cannot be read; the letter is set whatever the write returned.
bool Drive(std::uint8_t pattern, char letter) {
  std::uint8_t value = 0;
  if (!ReadDevicePort(1, value)) return false;
  const bool written = WriteDevicePort(1, static_cast<std::uint8_t>((value & kDriveMask) | pattern));
  MotorState.store(letter);
  return written;
}

// One move, from its set-up to its final notice; the caller has cleared StopRequest.
void RunMove() {
  MotorState.store('S');
  std::int32_t stops = 0;
  const std::int32_t period = Run.load();
  std::int32_t previous = 0;
  ReadPosition(previous);
  const std::int32_t tolerance = ToleranceFor(Stop.load());
  MoveCounter counter(CurrentMotionClock());
  WaitSchedule schedule;

  std::int32_t current = 180;
  for (;;) {
    if (auto observer = PassObserver.load()) observer();
    if (!ReadPosition(current)) current = 180;
    // A pending stop request must never switch the motor on again (after a pulse pause
    // the state is 'S', so this pass would drive once more before it stops).
    const bool mayDrive = !StopRequest.load();
    const std::int32_t target = Target.load();
    const bool limits = checklimits.load();

    if (mayDrive && (current < target || (!limits && current == MaxRightPos.load())) &&
        MotorState.load() != 'R')
      MotorRight();
    if (mayDrive && (current > target || (!limits && current == MaxLeftPos.load())) &&
        MotorState.load() != 'L')
      MotorLeft();
    counter.Pass(MotorState.load());

    if (limits) {
      const char state = MotorState.load();
      if (state == 'R' && current >= MaxRightPos.load()) {
        MotorOff();
        MotorState.store('r');
        break;
      }
      if (state == 'L' && current <= MaxLeftPos.load()) {
        MotorOff();
        MotorState.store('l');
        break;
      }
      const std::int64_t distance =
          std::llabs(static_cast<std::int64_t>(current) - static_cast<std::int64_t>(target));
      if (distance <= tolerance) {
        MotorOff();
        MotorState.store('B');
        if (++stops > MinStops.load()) break;
      }
    }

    if (StopRequest.load()) {
      MotorOff();
      // A module that does not answer leaves the letter unchanged, and the move would go on
      // polling while StopMotion waits for it. The motor has been commanded off as far as
      // the host can, so the move ends as a stopped one.
      MotorState.store('S');
    }
    if (MotorState.load() == 'S') break;

    if (NotifyWindow.load() != nullptr && current != previous)
      ReportPosition(current, Target.load(), MotorState.load());

    schedule.Wait(period);
    const std::int32_t pulsePause = Stop.load();
    if (pulsePause != 0) {
      MotorOff();
      schedule.Wait(pulsePause);
    }
    previous = current;
  }

  if (NotifyWindow.load() != nullptr) ReportPosition(current, Target.load(), MotorState.load());
  counter.Finish(current, Target.load(), MotorState.load(), stops);
}

void MotionThreadBody() {
  RunMove();
  {
    std::lock_guard<std::mutex> lock(WaitMutex);
    MoveActive = false;
  }
  WaitWake.notify_all();
}

void SetMoveActive(bool active) {
  std::lock_guard<std::mutex> lock(WaitMutex);
  MoveActive = active;
}

}  // namespace

bool InitMotor(NoticeSink* window, const DeviceChoice& device) {
  DevicePresent.store(OpenMotorDevice(device));
  NotifyWindow.store(window);
  const std::int32_t degrees = Winkel.load();
  const std::int32_t counts = ADCwert.load();
  // ADCwert 0 would divide by zero; the default scale keeps positions in the usual
  // 0..360 range instead of infinities that no limit or tolerance test could handle.
  const double scale = counts == 0 ? kDefaultDegreesPerCount
                                   : static_cast<double>(degrees) / static_cast<double>(counts);
  DegreesPerCount.store(scale);
  MaxRightPos.store(RoundEven(MaxRight.load() * scale));
  MaxLeftPos.store(RoundEven(MaxLeft.load() * scale));
  return DevicePresent.load();
}

bool ReadPosition(std::int32_t& position) {
  std::uint8_t value = 0;
  const bool ok = ReadDevicePort(0, value);
  if (invertADC.load()) value = static_cast<std::uint8_t>(255 - value);
  position = RoundEven(value * DegreesPerCount.load());
  return ok;
}

bool MotorOff() { return Drive(MOTOR_OFF.load(), 'S'); }

bool MotorRight() { return Drive(invertDir.load() ? MOTOR_Left.load() : MOTOR_Right.load(), 'R'); }

bool MotorLeft() { return Drive(invertDir.load() ? MOTOR_Right.load() : MOTOR_Left.load(), 'L'); }

void StartMove(std::int32_t target) {
  Target.store(target);
  if (!DevicePresent.load()) {
    if (NoticeSink* window = NotifyWindow.load()) {
      MotorNotice notice;
      notice.letter = 'M';
      notice.target = target;
      notice.direction = target > 128 ? 'R' : 'L';
      window->PostNotice(std::move(notice));
    }
    return;
  }
  StopMotion();
  // Cleared here, before the thread exists, so that a StopMotion right after this call
  // cannot be lost to a thread that clears the request only once it runs.
  StopRequest.store(false);
  LatchMoveSource();  // the previous move has ended: the source is this one's alone
  SetMoveActive(true);
  try {
    if (FailThreadCreation.load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    MotionThread.thread = std::thread(MotionThreadBody);
  } catch (const std::system_error&) {
    SetMoveActive(false);  // no thread, no move, no notice
  }
}

void StopMotion() {
  if (!MotionThread.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(WaitMutex);
    StopRequest.store(true);
  }
  WaitWake.notify_all();
  MotionThread.thread.join();
}

void SetPulsePause(std::int32_t n) {
  if (!WithPulses.load()) return;
  // Saturated rather than overflowing; the loop bounds the pause it waits anyway.
  const std::int64_t ms = static_cast<std::int64_t>(n) * 5;
  Stop.store(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX)));
}

void ReportPosition(std::int32_t position, std::int32_t target, char state) {
  NoticeSink* window = NotifyWindow.load();
  if (window == nullptr) return;
  MotorNotice notice;
  notice.letter = state;
  notice.text = protocol::FormatPositionReport(position, target);
  window->PostNotice(std::move(notice));
}

void CloseMotor() {
  StopMotion();
  MotorOff();
  CloseMotorDevice();
}

int MotionLoop() {
  StopRequest.store(false);
  RunMove();
  return 0;
}

void SetMotionClock(std::shared_ptr<ManualClock> clock) {
  std::lock_guard<std::mutex> lock(MotionClockMutex);
  MotionClock = std::move(clock);
}

void MotionSleep(std::int32_t ms) {
  const auto length = std::chrono::milliseconds(BoundedWaitMs(ms));
  if (auto clock = CurrentMotionClock()) {
    clock->Advance(length);
    return;
  }
  std::this_thread::sleep_for(length);
}

bool WaitForMotionEnd(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(WaitMutex);
  return WaitWake.wait_for(lock, timeout, [] { return !MoveActive; });
}

void SetThreadCreationFailsForTesting(bool fails) { FailThreadCreation.store(fails); }

void SetMotionPassObserver(void (*observer)()) { PassObserver.store(observer); }

void ResetMotorSettings() {
  StopMotion();
  if (DeviceHandle.load() != kInvalidDeviceHandle) CloseMotorDevice();
  MOTOR_OFF = 0x0A;
  MOTOR_Left = 0x02;
  MOTOR_Right = 0x08;
  MaxRight = 255;
  MaxLeft = 0;
  invertADC = true;
  invertDir = false;
  Winkel = 360;
  ADCwert = 255;
  Run = 50;
  Stop = 0;
  WithPulses = true;
  checklimits = true;
  MaxBremsWeg = 3;
  MinStops = 3;
  DegreesPerCount = kDefaultDegreesPerCount;
  MaxRightPos = 360;
  MaxLeftPos = 0;
  DevicePresent = false;
  Target = 0;
  MotorState = 'S';
  StopRequest = false;
  NotifyWindow = nullptr;
  SetMotionClock(nullptr);
  FailThreadCreation = false;
  PassObserver = nullptr;
}

}  // namespace motinter
