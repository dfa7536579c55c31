#pragma once
// Keeps the host's hold on a module that stops answering or goes away. The log says once
// that the module does not answer (the positions reported meanwhile are made up) and once
// when it answers again; a motor-off that failed is retried every kOffRetryMs until it
// succeeds; a device whose driver lost it is opened again, with a pause between attempts
// that grows from kFirstReopenPauseMs to kLongestReopenPauseMs, except while an off is
// owed: then each retry opens it first, so the off goes out as soon as the module is back.
// While it is away DevicePresent is false, so moves are refused as without a device. Only
// a device that InitMotor opened is watched; without one everything stays as it was.
// Outside a move the retries run on a keeper thread of their own, which a new move stops
// before it drives, so that one thread at a time writes the motor's port.
#include <cstdint>

namespace motinter::modulewatch {

// Short against the 100 ms within which an owed off must follow the module's return.
inline constexpr std::int32_t kOffRetryMs = 25;
inline constexpr std::int32_t kFirstReopenPauseMs = 100;
inline constexpr std::int32_t kLongestReopenPauseMs = 2000;

// From a successful InitMotor until End (CloseMotor, a reset).
void Begin();
// Stops the keeper and forgets everything; nothing is watched or logged after it.
void End();

// The result of every port request.
void NoteRequest(bool answered);
// The result of every motor-off, and every drive pattern written successfully (the
// motor belongs to the move again, so an older off is no longer owed).
void NoteMotorOff(bool done);
void NoteDriveWritten();
// A motor-off failed and is still owed (the next move writes it before it drives).
bool OffPending();

// The motion loop's, once a pass: opens a device that went away again when the back-off
// allows; true when it is there. A move told to stop opens nothing (the keeper does after
// it), so that a stop never waits for a fresh connection's requests.
bool ReopenIfDue();

// Brackets every run of the loop: the keeper stops before it, and after it starts again
// when an off is owed or the device is away.
void MoveStarting();
void MoveEnded();

// CloseMotor's last word: retries the off for at most `limitMs` on the motion clock,
// reopening the device as needed; logs that the motor may still run when it fails.
bool SwitchOffBeforeClose(std::int32_t limitMs);

}  // namespace motinter::modulewatch
