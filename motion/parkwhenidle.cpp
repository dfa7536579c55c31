#include "parkwhenidle.h"

#include <optional>

#include "idlepark.h"
#include "motinter.h"

namespace motinter {

namespace {
// The window's thread's alone, as the commands are.
std::optional<IdlePark> Park;
ParkSettings ParkTaken;
}  // namespace

bool ParkIfIdle(int connectedClients, std::int32_t parkAzimuth) {
  const ParkSettings settings{ParkAfter.load(), parkAzimuth};
  if (settings.Held().afterMinutes == 0) return false;
  if (!Park || ParkTaken.afterMinutes != settings.afterMinutes ||
      ParkTaken.azimuth != settings.azimuth) {
    Park.emplace(settings, MotionNow());
    ParkTaken = settings;
  }
  std::optional<std::int32_t> position;
  if (std::int32_t reading = 0; DevicePresent.load() && ReadPosition(reading)) position = reading;
  const std::optional<std::string> why = Park->Check(MotionNow(), MoveRunning(), connectedClients,
                                                     position, StoppingTolerance());
  if (!why) return false;
  PostHostText(*why, false);
  StartMove(parkAzimuth, "park");
  return true;
}

void ResetIdlePark() { Park.reset(); }

}  // namespace motinter
