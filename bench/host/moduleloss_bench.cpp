// A module that falls silent for 3 s mid-move, tarvex on modsim as the user runs it: the
// move ends at the first failed read, and the motor-off it owes must be the first write
// once the module answers again, within 100 ms of its return, in 20 of 20 tries. Two
// kinds of silence: modsim refusing every request ("silent", the module's driver still
// there) and its link stalling (`stall`, no answer at all; the driver gives up on each
// request after 1 s and the device is opened again). Beside them, as the reference, the
// client's stop on a module that answers: S to the motor-off write.
#include <random>
#include <thread>

#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kTries = 20;
constexpr int kSilentMs = 3000;
constexpr double kLimitMs = 100;
const char* const kMoveEnded = "Motor aus: Modul antwortet nicht - Fahrt beendet";

struct Tries {
  std::vector<double> ms;  // the module's return to the motor-off write
  int offFirst = 0;        // tries whose first write on the return was the off
};

// Starts a move from 60 to 300 degrees and waits until the motor drives.
bool StartMove(Client& client, Child& modsim, int i) {
  modsim.WriteLine("angle 60");
  std::string got;
  if (!modsim.WaitLine("ok angle", 2000)) return false;
  client.Send("N300");
  if (!client.ReceiveContaining("ok Goto 300", 3000, got) || !modsim.WaitLine("write 0x08", 3000)) {
    std::printf("try %d: the move did not start\n", i);
    return false;
  }
  return true;
}

// The module's first write at or after the return, in ms after `returned`; the
// bench's own clock, so the pipes from modsim add to the figure (well under 1 ms).
bool TakeFirstWrite(Child& modsim, Clock::time_point returned, Tries& tries, int i) {
  std::string line;
  if (!modsim.WaitLine("write ", kSilentMs + 5000, &line)) {
    std::printf("try %d: nothing was written after the return\n", i);
    return false;
  }
  tries.ms.push_back(Ms(Clock::now() - returned));
  if (line.rfind("write 0x0A", 0) == 0) {
    ++tries.offFirst;
  } else {
    std::printf("try %d: the first write on the return was %s\n", i, line.c_str());
  }
  return true;
}

bool Silence(Client& client, Child& modsim, bool stall, Tries& tries) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> run(50, 250);
  std::string got;
  for (int i = 0; i < kTries; ++i) {
    if (!StartMove(client, modsim, i)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(run(random)));
    Clock::time_point returned;
    if (stall) {
      modsim.WriteLine("stall " + std::to_string(kSilentMs));
      if (!modsim.WaitLine("ok stall", 2000)) return false;
      // modsim says so before it stalls; it serves again kSilentMs later.
      returned = Clock::now() + std::chrono::milliseconds(kSilentMs);
      if (!client.ReceiveContaining(kMoveEnded, kSilentMs, got)) {
        std::printf("try %d: the move did not end while the link stalled\n", i);
        return false;
      }
    } else {
      modsim.WriteLine("silent");
      if (!modsim.WaitLine("ok silent", 2000)) return false;
      const auto silentAt = Clock::now();
      if (!client.ReceiveContaining(kMoveEnded, 2000, got)) {
        std::printf("try %d: the move did not end while the module was silent\n", i);
        return false;
      }
      std::this_thread::sleep_until(silentAt + std::chrono::milliseconds(kSilentMs));
      returned = Clock::now();
      modsim.WriteLine("answer");
    }
    if (!TakeFirstWrite(modsim, returned, tries, i)) return false;
    client.Discard(300);  // the final report, the host settling on the module again
  }
  return true;
}

bool Stops(Client& client, Child& modsim, std::vector<double>& ms) {
  std::string got;
  for (int i = 0; i < kTries; ++i) {
    if (!StartMove(client, modsim, i)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    client.Send("S");
    if (!modsim.WaitLine("write 0x0A", 3000)) return false;
    ms.push_back(Ms(Clock::now() - start));
    client.ReceiveContaining("ok, Stop", 2000, got);
    client.Discard(50);
  }
  return true;
}

bool Met(const Tries& t) {
  int within = 0;
  for (double ms : t.ms) within += ms <= kLimitMs;
  return within == kTries && t.offFirst == kTries;
}

void Print(const char* what, const Tries& t, double reference) {
  int within = 0;
  for (double ms : t.ms) within += ms <= kLimitMs;
  std::printf("  %-26s median %6.2f  max %6.2f  within %.0f ms: %d of %zu, off first: %d; "
              "median %.1f x the stop\n",
              what, Median(t.ms), Max(t.ms), kLimitMs, within, t.ms.size(), t.offFirst,
              Median(t.ms) / reference);
}

}  // namespace

int main() {
  HostOnModsim setup;
  if (!setup.Start()) return 1;
  Child& modsim = *setup.modsim;
  Client& client = setup.client;

  std::vector<double> stops;
  Tries silent, stalled;
  const bool ok = Stops(client, modsim, stops) && Silence(client, modsim, false, silent) &&
                  Silence(client, modsim, true, stalled);
  setup.host->Kill(SIGTERM);
  if (!ok) return 1;

  std::printf("module silent for %d ms mid-move: its return to the motor-off write, %d tries "
              "each (milliseconds)\n", kSilentMs, kTries);
  std::printf("  %-26s median %6.2f  max %6.2f  count %zu\n", "stop S (reference)",
              Median(stops), Max(stops), stops.size());
  Print("requests refused", silent, Median(stops));
  Print("link stalled", stalled, Median(stops));
  Verdict("owed off on the module's return", Met(silent) && Met(stalled));
  return 0;
}
