#pragma once
// The motion core's seams for tests and benchmarks, kept out of motinter.h: a manual clock
// for the loop's waits, a reset of every shared word, a bounded wait for the end of a
// move, and hooks into thread creation and the loop's passes.
#include <chrono>
#include <memory>

#include "clock.h"
#include "motinter.h"

namespace motinter {

// Runs the loop's waits on `clock` (a wait advances it at once by its length) instead of
// real time; null restores real time.
void SetMotionClock(std::shared_ptr<ManualClock> clock);
// Restores every setting and shared word to its default (ends any move first, closes an
// open device, and also clears the observer, the motion clock, the move source and the
// seams below).
void ResetMotorSettings();

// The body of a move on the calling thread: clears StopRequest and runs the loop to its
// final notice; returns 0. The motion thread runs the same loop with the request cleared
// by StartMove beforehand.
int MotionLoop();

// True when no motion thread's body is running, waiting at most `timeout` of real time.
bool WaitForMotionEnd(std::chrono::milliseconds timeout);
// Test seams, each taken by a move when it starts (with the clock above): make the next
// thread creations fail as the system would (no move, no notice); call `observer` from
// the motion thread at the start of every pass (null: none).
void SetThreadCreationFailsForTesting(bool fails);
void SetMotionPassObserver(void (*observer)());

}  // namespace motinter
