/*
 * Watches one move and returns the log text that ends it, or an empty string. Check tests the time
 * limit first, then the stall. Driven adds up the driving time the stall test compares, so it has
 * to follow each wait of a pass.
 */
#include "moveguard.h"

#include <algorithm>
#include <cstdlib>

#include "motinter.h"

namespace motinter {

namespace {

using std::chrono::milliseconds;

std::string Ms(std::chrono::nanoseconds d) {
  return std::to_string(std::chrono::duration_cast<milliseconds>(d).count());
}

}  // namespace

MoveGuard::MoveGuard(std::chrono::nanoseconds start)
    : start_(start),
      timeLimit_(milliseconds(HeldIn(MoveTimeLimit.load(), ranges::MoveTimeLimit))),
      stallTime_(milliseconds(HeldIn(StallTime.load(), ranges::StallTime))),
      stallCounts_(HeldIn(StallCounts.load(), ranges::StallCounts)) {}

std::string MoveGuard::Check(std::chrono::nanoseconds now, bool measured, std::uint8_t counts) {
  if (timeLimit_.count() > 0 && now - start_ >= timeLimit_)
    return "Motor aus: Fahrt nach " + Ms(timeLimit_) +
           " ms nicht beendet (Zeitgrenze MoveTimeLimit)";
  return StallCheck(measured, counts);
}

std::string MoveGuard::StallCheck(bool measured, std::uint8_t counts) {
  // A failed read keeps the reference, and the driving during it still counts towards the stall.
  if (stallTime_.count() == 0 || !measured) return {};
  // With stallCounts_ 2 and a reference of 100, 101 keeps the sum growing, while 102 becomes the
  // new reference.
  if (!haveReference_ || std::abs(counts - referenceCounts_) >= stallCounts_) {
    haveReference_ = true;
    referenceCounts_ = counts;
    drivenSinceMove_ = drivenLastPass_;
    return {};
  }
  if (drivenSinceMove_ < stallTime_) return {};
  return "Motor aus: Welle hat sich " + Ms(stallTime_) + " ms lang trotz Antrieb um weniger als " +
         std::to_string(stallCounts_) + " Z\xE4hler bewegt - blockiert?";
}

void MoveGuard::Driven(std::chrono::nanoseconds length) {
  drivenSinceMove_ += length;
  drivenLastPass_ = length;
}

}  // namespace motinter
