#pragma once
// Motor drive, position sensing and the motion loop. Plain routines and variables with no
// Qt; every shared word is atomic. At most one motion thread runs at a time: a new move,
// the stop command and shutdown end the running one before they touch the motor.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clock.h"
#include "devicechoice.h"

namespace motinter {

// ---- Settings (configuration keys), with their defaults. ----
extern std::atomic<std::uint8_t> MOTOR_OFF;    // 0x0A
extern std::atomic<std::uint8_t> MOTOR_Left;   // 0x02
extern std::atomic<std::uint8_t> MOTOR_Right;  // 0x08
extern std::atomic<std::uint8_t> MaxRight;     // 255, converter counts
extern std::atomic<std::uint8_t> MaxLeft;      // 0
extern std::atomic<bool> invertADC;            // true; may change during a move
extern std::atomic<bool> invertDir;            // false; may change during a move
extern std::atomic<std::int32_t> Winkel;       // 360 degrees ...
extern std::atomic<std::int32_t> ADCwert;      // ... per 255 counts
extern std::atomic<std::int32_t> Run;          // 50 ms poll period
extern std::atomic<std::int32_t> Stop;         // 0 ms pulse pause; read on every pass
extern std::atomic<bool> WithPulses;           // true
extern std::atomic<bool> checklimits;          // true
extern std::atomic<std::int32_t> MaxBremsWeg;  // 3 degrees
extern std::atomic<std::int32_t> MinStops;     // 3

// Waits use Run and Stop bounded to this range, so a stop never waits unboundedly.
inline constexpr std::int32_t kMaxWaitMs = 10000;

// ---- Safety options, each off by default; read once per move, held within their ranges.
// Each ends a move as a stop does (motor off, final letter 'S') and says why in the log.
// Stall: the motor has been driven for StallTime ms (pulse pauses do not count) and the
// reading has moved less than StallCounts converter counts since (0: off).
extern std::atomic<std::int32_t> StallTime;      // 0 ms: off; up to kMaxStallTimeMs
extern std::atomic<std::int32_t> StallCounts;    // 2 counts; 1..255
extern std::atomic<std::int32_t> MoveTimeLimit;  // 0 ms: off; a move still running then ends
extern std::atomic<bool> StopOnDisconnect;       // false; see LoggedInClientLeft
inline constexpr std::int32_t kMaxStallTimeMs = 600000;
inline constexpr std::int32_t kMaxMoveTimeLimitMs = 86400000;

// ---- Derived by InitMotor. ----
extern std::atomic<double> DegreesPerCount;
extern std::atomic<std::int32_t> MaxRightPos;
extern std::atomic<std::int32_t> MaxLeftPos;
extern std::atomic<bool> DevicePresent;

// ---- Shared with the window's thread. ----
extern std::atomic<std::int32_t> Target;
extern std::atomic<char> MotorState;  // 'S' 'R' 'L' 'r' 'l' 'B'
extern std::atomic<bool> StopRequest;

// A notice for the host window, sent from any thread. Each notice owns its text.
struct MotorNotice {
  char letter = 'S';  // state letter; '?' position query, 'M' no device, 'A' reply text
  std::string text;   // "#position,target" or a reply; empty for 'M'
  std::int32_t target = 0;  // 'M' only: the target of the move not made
  char direction = 0;       // 'M' only: 'R' when the target is above 128, else 'L'
};

class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void PostNotice(MotorNotice notice) = 0;  // must not block; called from any thread
};
extern std::atomic<NoticeSink*> NotifyWindow;

// Lines for the host's log (8-bit German texts, like the rest), from any thread: the
// module's loss and return, a motor that could not be switched off, a move that a safety
// option ended. With `toClient` a logged-in client receives the text as it receives the
// host's other texts. The sink must not block; null drops the lines.
using HostTextSink = std::function<void(const std::string& text, bool toClient)>;
void SetHostTextSink(HostTextSink sink);
void PostHostText(const std::string& text, bool toClient);

// Opens the device (usb), sets NotifyWindow, derives the scale and limit positions
// (whether or not the device opened). Returns DevicePresent.
bool InitMotor(NoticeSink* window, const DeviceChoice& device = {});
// Position in degrees from port 0; delivered even when the read failed.
bool ReadPosition(std::int32_t& position);
bool MotorOff();
bool MotorRight();
bool MotorLeft();
// Ends any move, then runs a new one on its own thread; without a device posts 'M'.
void StartMove(std::int32_t target);
// Ends the running move, if any, and waits for its thread.
void StopMotion();
void SetPulsePause(std::int32_t n);  // Stop := n * 5 ms when WithPulses
void ReportPosition(std::int32_t position, std::int32_t target, char state);
// StopMotion, MotorOff, CloseMotorDevice. A motor-off that fails is retried (the device
// reopened when it went away) for at most kShutdownOffRetryMs; then the log says that
// the motor may still be running.
void CloseMotor();
inline constexpr std::int32_t kShutdownOffRetryMs = 3000;
// The logged-in client has gone. With StopOnDisconnect on, a running move ends as on a
// stop, whoever started it: once the client has gone nobody watches from afar, and
// the host's own operator can start a move again with one click. Does not wait.
void LoggedInClientLeft();
// The body of a move: clears StopRequest and runs the loop to its final notice; returns 0.
// The motion thread runs the same loop with the request cleared by StartMove beforehand.
int MotionLoop();

// Runs the loop's waits on `clock` (a wait advances it at once by its length) instead of
// real time; null restores real time.
void SetMotionClock(std::shared_ptr<ManualClock> clock);
// Restores every setting and shared word to its default (ends any move first, closes an
// open device, and also clears the motion clock, the host text sink and the test hooks
// below).
void ResetMotorSettings();

// The motion clock's time: the manual clock's when one is set, else the steady clock's.
std::chrono::nanoseconds MotionNow();
bool MotionClockIsManual();

// A plain sleep of `ms` (bounded to 0..kMaxWaitMs) on the motion clock; not cut short
// by a stop request. On a manual clock it advances the clock at once.
void MotionSleep(std::int32_t ms);
// True when no motion thread's body is running, waiting at most `timeout` of real time.
bool WaitForMotionEnd(std::chrono::milliseconds timeout);
// Test hooks: make the next thread creations fail as the system would (no move, no
// notice); call `observer` from the motion thread at the start of every pass (null: none).
void SetThreadCreationFailsForTesting(bool fails);
void SetMotionPassObserver(void (*observer)());

}  // namespace motinter
