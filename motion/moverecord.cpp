/*
 * Collects one move's figures for the observer. The source latched before the move is copied when
 * the counter is made, Summary puts it together with the counts, and Finish hands the result over.
 */
#include "moverecord.h"

#include "motinter.h"

#include <mutex>

namespace motinter {

namespace {
std::mutex SourceMutex;  // the window's thread latches, a motion thread reads
std::string Latched = "client";  // the source of the newest move
}  // namespace

void LatchMoveSource(std::string_view source) {
  std::lock_guard<std::mutex> lock(SourceMutex);
  Latched.assign(source);
}

MoveCounter::MoveCounter(std::shared_ptr<ManualClock> clock)
    : clock_(std::move(clock)), sink_(NotifyWindow.load()) {
  // Without an observer the start and source stay unset, so a Summary's duration means nothing,
  // and Finish drops it.
  if (sink_ == nullptr) return;  // nothing more to note for nobody
  startWall_ = std::chrono::system_clock::now();
  start_ = Now();
  std::lock_guard<std::mutex> lock(SourceMutex);
  source_ = Latched;
}

std::chrono::nanoseconds MoveCounter::Now() const { return NowOn(clock_.get()); }

MoveSummary MoveCounter::Summary(std::int32_t position, std::int32_t target, char letter,
                                 std::int64_t stops) {
  MoveSummary s;
  s.start = startWall_;
  s.source = source_;
  s.target = target;
  s.finalPosition = position;
  s.finalLetter = letter;
  // Taken on the motion clock, so setting the wall clock during a move does not change it.
  s.duration = Now() - start_;
  s.passes = passes_;
  s.directionChanges = directionChanges_;
  s.toleranceStops = stops;
  s.motorStarts = motorStarts_;
  s.drives = drives_;
  s.coast = coast_;
  return s;
}

void MoveCounter::Finish(MoveSummary summary) {
  if (sink_ != nullptr) sink_->MoveEnded(std::move(summary));
}

}  // namespace motinter
