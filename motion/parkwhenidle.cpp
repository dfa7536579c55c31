#include "parkwhenidle.h"

#include <optional>

#include "heading.h"
#include "idlepark.h"
#include "motinter.h"

namespace motinter {

namespace {
// The window's thread's alone, as the commands are.
std::optional<IdlePark> Park;
ParkSettings ParkTaken;
}  // namespace

bool ParkIfIdle(int connectedClients, std::int32_t parkAzimuth) {
  // In a range of headings ParkAzimuth names a heading, as for the park command: the idle
  // park then looks at headings, and drives to the heading's shaft position nearest the
  // shaft.
  const auto model = Heading();
  const bool headings = model->Options().rotatorRange != heading::RotatorRange::kTravel;
  const std::int32_t azimuth =
      headings ? heading::HeadingModel::HeadingOf(parkAzimuth) : parkAzimuth;
  const ParkSettings settings{ParkAfter.load(), azimuth};
  if (settings.Held().afterMinutes == 0) return false;
  if (!Park || ParkTaken.afterMinutes != settings.afterMinutes ||
      ParkTaken.azimuth != settings.azimuth) {
    Park.emplace(settings, MotionNow());
    ParkTaken = settings;
  }
  std::optional<std::int32_t> shaft, position;
  if (std::int32_t reading = 0; DevicePresent.load() && ReadPosition(reading)) {
    shaft = reading;
    position = headings ? heading::HeadingModel::HeadingOf(reading) : reading;
  }
  const std::optional<std::string> why = Park->Check(MotionNow(), MoveRunning(), connectedClients,
                                                     position, StoppingTolerance());
  if (!why) return false;
  std::int32_t target = parkAzimuth;
  if (headings) {
    const std::optional<std::int32_t> picked = model->Pick(azimuth, *shaft);
    if (!picked) return false;  // a travel of less than a turn that misses the heading
    target = *picked;
  }
  PostHostText(*why, false);
  StartMove(target, "park");
  return true;
}

void ResetIdlePark() { Park.reset(); }

}  // namespace motinter
