#pragma once
// Tracker passes replayed against the rotator port, and the count of their needless
// unwinds; shared by the process test and the benchmark, no Qt.
//
// A pass is the azimuths a tracking program sends from a satellite's rise to its set, a
// target every few seconds, each a little on from the last. An unwind is a move of more
// than half a turn; it is needless when the target's heading had a shaft position within
// the travel limits no more than half a turn away, so the tracker's next target did not
// ask for it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace passreplay {

struct Pass {
  std::string name;
  std::vector<std::int32_t> headings;  // compass headings, 0..359
};

// Rising in the north-west and setting in the north-east, over north; rising in the
// south-east and setting in the south-west, over south.
inline std::vector<Pass> Passes() {
  return {{"north", {300, 315, 330, 345, 355, 5, 15, 30, 45, 60}},
          {"south", {120, 135, 150, 165, 175, 185, 195, 210, 225, 240}}};
}

// A heading as a tracker set for the range sends it: 0..360 as it is, -180..180 signed.
inline std::int32_t InRange(std::int32_t heading, bool signedRange) {
  return signedRange && heading > 180 ? heading - 360 : heading;
}

struct Unwinds {
  int all = 0;       // moves of more than half a turn
  int needless = 0;  // of them, those the target's heading did not need
};

// Counts the move from `before` to `after` (shaft positions in degrees) within the travel
// `left`..`right`.
inline void CountMove(Unwinds& count, double before, double after, std::int32_t left,
                      std::int32_t right) {
  if (std::abs(after - before) <= 180.0) return;
  ++count.all;
  // Another position of the same heading within the travel and half a turn of `before`.
  for (double p = after - 720.0; p <= after + 720.0; p += 360.0)
    if (p >= left - 1.0 && p <= right + 1.0 && std::abs(p - before) <= 180.0) {
      ++count.needless;
      return;
    }
}

}  // namespace passreplay
