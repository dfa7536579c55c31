#pragma once
// Park when idle ([ROTATOR] ParkAfter): the host's one call into it. The host tells how many
// clients of either port are connected, now and then (once a second); after ParkAfter minutes
// with no move and none connected the shaft is driven to the park azimuth as a move of the
// source "park", and the log says why. On the thread that runs the commands.
#include <cstdint>

namespace motinter {

// True when it started the park move.
bool ParkIfIdle(int connectedClients, std::int32_t parkAzimuth);

// Forgets the idle time (a reset of the motion core).
void ResetIdlePark();

}  // namespace motinter
