// Needless unwinds of a tracker's passes on the rotator port (tarvex on modsim): a pass
// over north and one over south, on a 360 and a 450 degree travel, the tracker set for
// 0..360 or -180..180. With [ROTATOR] Range set to the tracker's convention the port picks
// each heading's shaft position; beside it the same passes with the range left at the
// travel limits (today's port, which takes an azimuth as a shaft position). Target: no
// needless unwind with the range set.
#include <cmath>
#include <cstdlib>
#include <thread>

#include "benchkit.h"
#include "passreplay.h"

using namespace benchkit;

namespace {

// The simulated shaft's angle from modsim's state line; NAN when none came.
double Angle(Child& modsim) {
  modsim.WriteLine("state");
  std::string line;
  if (!modsim.WaitLine("state ", 2000, &line)) return NAN;
  const auto at = line.find("angle=");
  return at == std::string::npos ? NAN : std::atof(line.c_str() + at + 6);
}

// The angle once two readings 300 ms apart lie within half a degree (at most 15 s).
double RestingAngle(Child& modsim) {
  double before = Angle(modsim);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double now = Angle(modsim);
    if (std::fabs(now - before) < 0.5) return now;
    before = now;
  }
  return NAN;
}

struct Run {
  passreplay::Unwinds unwinds;
  int refused = 0;   // targets the port answered RPRT -1
  bool ok = true;    // every program answered
};

Run Replay(int winkel, bool signedRange, bool rangeSet, const passreplay::Pass& pass) {
  Run run;
  const std::string dir = TempDir();
  const std::string socket = dir + "/m.sock";
  const double perAngle = winkel / 360.0;
  const int rotatorPort = FreePort();
  {
    Child modsim({BUILD_DIR "/bin/modsim", "--socket", socket, "--angle",
                  std::to_string(pass.headings.front() / perAngle)},
                 {}, /*pipes=*/true);
    run.ok = modsim.WaitLine("listening");
    std::string extra = "[MOTOR]\nWinkel=" + std::to_string(winkel) + "\n[ROTATOR]\nPort=" +
                        std::to_string(rotatorPort) + "\n";
    if (rangeSet) extra += signedRange ? "Range=-180..180\n" : "Range=0..360\n";
    WriteFile(dir + "/tarvex.ini", HostIni(FreePort(), "unix:" + socket, extra));
    Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
    Client tracker;
    run.ok = run.ok && modsim.WaitLine("connected", 10000) &&
             tracker.ConnectWithin(rotatorPort, 10000, Clock::now()) >= 0;
    double shaft = pass.headings.front();
    for (const std::int32_t heading : pass.headings) {
      if (!run.ok) break;
      std::string reply;
      tracker.Send("P " + std::to_string(passreplay::InRange(heading, signedRange)) + " 0\n");
      run.ok = tracker.ReceiveContaining("RPRT", 2000, reply);
      if (reply.find("RPRT -1") != std::string::npos) {
        ++run.refused;
        continue;
      }
      const double angle = RestingAngle(modsim);
      run.ok = run.ok && !std::isnan(angle);
      passreplay::CountMove(run.unwinds, shaft, angle * perAngle, 0, winkel);
      shaft = angle * perAngle;
    }
    host.Kill(SIGTERM);
    modsim.Kill(SIGTERM);
  }
  std::remove((dir + "/tarvex.ini").c_str());
  std::remove(socket.c_str());
  ::rmdir(dir.c_str());
  return run;
}

}  // namespace

int main() {
  std::printf("tracker passes on the rotator port      needless (all) unwinds, refused targets\n");
  std::printf("  travel range  pass    Range set            Range=travel (today)\n");
  int needless = 0;
  bool ok = true;
  for (const int winkel : {360, 450})
    for (const bool signedRange : {false, true})
      for (const passreplay::Pass& pass : passreplay::Passes()) {
        const Run set = Replay(winkel, signedRange, true, pass);
        const Run today = Replay(winkel, signedRange, false, pass);
        ok = ok && set.ok && today.ok;
        needless += set.unwinds.needless;
        std::printf("  0..%d %-9s %-6s %2d (%d), %d refused        %2d (%d), %d refused\n", winkel,
                    signedRange ? "-180..180" : "0..360", pass.name.c_str(), set.unwinds.needless,
                    set.unwinds.all, set.refused, today.unwinds.needless, today.unwinds.all,
                    today.refused);
      }
  if (!ok) {
    std::printf("a program did not answer\n");
    return 1;
  }
  std::printf("needless unwinds with the range set: %d\n", needless);
  Verdict("tracker passes, no needless unwind", needless == 0);
  return needless == 0 ? 0 : 1;
}
