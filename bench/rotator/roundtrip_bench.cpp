// A position query ("p") round trip on loopback: tarvex's rotator port against Hamlib's
// rotctld on its dummy rotator, in the same run, every process left to the scheduler.
// Target: tarvex's median at most rotctld's (ratio <= 1.0).
//
// Where the scheduler places each server weighs more than the servers' own work, and a
// placement lasts as long as the process; so the run starts both afresh for each of a
// few rounds and pools the rounds' samples.
#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kRounds = 6;
constexpr int kWarmUp = 300;
constexpr int kPerRound = 2500;

// One round trip; false when the reply did not come.
bool RoundTrip(Client& client, std::vector<double>& samples) {
  const auto start = Clock::now();
  client.Send("p\n");
  if (!client.ReceiveUntil(".00\n0.00\n", 2000)) return false;  // the elevation line ends it
  samples.push_back(Us(Clock::now() - start));
  return true;
}

// Both servers started afresh, then one query to each in turn, so that whatever else the
// machine does falls on both alike. Appends the samples; false when one did not answer.
bool Round(const std::string& dir, std::vector<double>& oursUs, std::vector<double>& referenceUs) {
  const int hostPort = FreePort(), rotatorPort = FreePort(), referencePort = FreePort();
  WriteFile(dir + "/tarvex.ini",
            HostIni(hostPort, "sim", "[ROTATOR]\nPort=" + std::to_string(rotatorPort) + "\n"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  Child rotctld(
      {"/usr/bin/rotctld", "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(referencePort)}, {});
  Client ours, reference;
  bool ok = ours.ConnectWithin(rotatorPort, 10000, Clock::now()) >= 0 &&
            reference.ConnectWithin(referencePort, 10000, Clock::now()) >= 0;
  std::vector<double> ignored;
  for (int i = 0; ok && i < kWarmUp; ++i)
    ok = RoundTrip(ours, ignored) && RoundTrip(reference, ignored);
  std::vector<double> mine, theirs;
  for (int i = 0; ok && i < kPerRound; ++i) ok = RoundTrip(ours, mine) && RoundTrip(reference, theirs);
  host.Kill(SIGTERM);
  rotctld.Kill(SIGTERM);
  std::remove((dir + "/tarvex.ini").c_str());
  if (ok)
    std::printf("  round: tarvex %6.1f us, rotctld %6.1f us, ratio %.3f\n", Median(mine),
                Median(theirs), Median(mine) / Median(theirs));
  oursUs.insert(oursUs.end(), mine.begin(), mine.end());
  referenceUs.insert(referenceUs.end(), theirs.begin(), theirs.end());
  return ok;
}

}  // namespace

int main() {
  const std::string dir = TempDir();
  std::vector<double> oursUs, referenceUs;
  bool ok = true;
  for (int r = 0; ok && r < kRounds; ++r) ok = Round(dir, oursUs, referenceUs);
  ::rmdir(dir.c_str());
  if (!ok) {
    std::printf("a server did not answer\n");
    return 1;
  }
  const double mine = Median(oursUs), theirs = Median(referenceUs);
  std::printf("p round trip, %d rounds of %d, us          median    p90    max\n", kRounds,
              kPerRound);
  std::printf("  tarvex rotator port              %9.1f %6.1f %6.1f\n", mine,
              Percentile(oursUs, 0.9), Max(oursUs));
  std::printf("  rotctld -m 1 (Hamlib 4.5.4)      %9.1f %6.1f %6.1f\n", theirs,
              Percentile(referenceUs, 0.9), Max(referenceUs));
  const double ratio = mine / theirs;
  std::printf("  ratio of medians tarvex/rotctld  %9.3f (target <= 1.0)\n", ratio);
  Verdict("rotator p round trip vs rotctld", ratio <= 1.0);
  return ratio <= 1.0 ? 0 : 1;
}
