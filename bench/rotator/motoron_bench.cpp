// From a "P" on the rotator port that starts a move to the motor-on write in the
// simulated module (modsim, whose "write" lines carry its own times). Target: median
// under 1 ms.
//
// modsim's clock has an origin of its own. Each write happened before the benchmark read
// its line, so the offset between the clocks is at most the smallest (line read - t)
// over all samples; with that offset each latency below is an upper bound, never an
// underestimate. The time from sending the P to reading the line is printed beside it.
#include <cstdlib>

#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kSamples = 60;

// The t= of a "write 0xHH t=MS" line, in ms.
double WriteTime(const std::string& line) {
  const auto at = line.find("t=");
  return at == std::string::npos ? -1 : std::atof(line.c_str() + at + 2);
}

bool IsDriveRight(const std::string& line) {
  const auto at = line.find("0x");
  return at != std::string::npos && (std::strtol(line.c_str() + at + 2, nullptr, 16) & 0x0A) == 0x08;
}

}  // namespace

int main() {
  const std::string dir = TempDir();
  const std::string socket = dir + "/m.sock";
  const int hostPort = FreePort(), rotatorPort = FreePort();
  Child modsim({BUILD_DIR "/bin/modsim", "--socket", socket}, {}, /*pipes=*/true);
  if (!modsim.WaitLine("listening")) {
    std::printf("modsim did not start\n");
    return 1;
  }
  WriteFile(dir + "/tarvex.ini", HostIni(hostPort, "unix:" + socket,
                                         "[ROTATOR]\nPort=" + std::to_string(rotatorPort) + "\n"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  Client rotator;
  bool ok = modsim.WaitLine("connected", 10000) &&
            rotator.ConnectWithin(rotatorPort, 10000, Clock::now()) >= 0;

  std::vector<double> sent, read, written;  // bench ms, bench ms, modsim ms
  const auto origin = Clock::now();
  for (int i = 0; ok && i < kSamples; ++i) {
    // From rest at 180 degrees; each move is stopped as soon as the motor is on.
    modsim.WriteLine("angle 180");
    ok = modsim.WaitLine("ok angle");
    std::string line;
    const double start = Ms(Clock::now() - origin);
    rotator.Send("P 300 0\n");
    while (ok && !IsDriveRight(line)) ok = modsim.WaitLine("write ", 2000, &line);
    const double seen = Ms(Clock::now() - origin);
    ok = ok && rotator.ReceiveUntil("RPRT 0\n", 2000);
    rotator.Send("S\n");
    ok = ok && rotator.ReceiveUntil("RPRT 0\n", 2000);
    sent.push_back(start);
    read.push_back(seen);
    written.push_back(WriteTime(line));
  }
  host.Kill(SIGTERM);
  modsim.Kill(SIGTERM);
  std::remove((dir + "/tarvex.ini").c_str());
  std::remove(socket.c_str());
  ::rmdir(dir.c_str());
  if (!ok) {
    std::printf("the move did not start (or a reply did not come)\n");
    return 1;
  }
  double offset = read[0] - written[0];
  for (std::size_t i = 1; i < read.size(); ++i) offset = std::min(offset, read[i] - written[i]);
  std::vector<double> latency, untilRead;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    latency.push_back(written[i] + offset - sent[i]);
    untilRead.push_back(read[i] - sent[i]);
  }
  const double median = Median(latency);
  std::printf("P to motor-on write, %d moves, ms            median    p90    max\n", kSamples);
  std::printf("  to the write (upper bound)               %7.3f %6.3f %6.3f\n", median,
              Percentile(latency, 0.9), Max(latency));
  std::printf("  to reading modsim's write line           %7.3f %6.3f %6.3f\n", Median(untilRead),
              Percentile(untilRead, 0.9), Max(untilRead));
  Verdict("rotator P to motor on, median < 1 ms", median < 1.0);
  return median < 1.0 ? 0 : 1;
}
