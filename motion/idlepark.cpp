/*
 * Measures idle time between calls of Check, so a move or client that comes and goes between two
 * calls goes unnoticed.
 */
#include "idlepark.h"

#include <algorithm>
#include <cstdlib>

namespace motinter {

ParkSettings ParkSettings::Held() const {
  return ParkSettings{std::clamp(afterMinutes, 0, kMaxAfterMinutes), azimuth};
}

IdlePark::IdlePark(ParkSettings settings, std::chrono::nanoseconds now)
    : settings_(settings.Held()), idleSince_(now) {}

std::optional<std::string> IdlePark::Check(std::chrono::nanoseconds now, bool moveRunning,
                                           int clients, std::optional<std::int32_t> position,
                                           std::int32_t tolerance) {
  if (settings_.afterMinutes == 0) return std::nullopt;
  if (moveRunning || clients > 0) {
    idleSince_ = now;
    return std::nullopt;
  }
  // A missing reading leaves the idle time running, so parking is due at the first later check
  // that has one.
  if (now - idleSince_ < std::chrono::minutes(settings_.afterMinutes) || !position)
    return std::nullopt;
  // Restarted even when the shaft is already near enough, so the next comparison waits another
  // full period.
  idleSince_ = now;
  if (std::llabs(std::int64_t(*position) - settings_.azimuth) <= tolerance) return std::nullopt;
  return "Parken: " + std::to_string(settings_.afterMinutes) +
         " min ohne Fahrt und ohne verbundenen Client - fahre auf ParkAzimuth " +
         std::to_string(settings_.azimuth);
}

}  // namespace motinter
