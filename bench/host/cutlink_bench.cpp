// A logged-in client whose link is cut mid-move, 20 times: tarvex on modsim with
// StopOnDisconnect, the client in a network namespace of its own whose packets are then
// dropped (no FIN, no reset). Target: the motor switched off within the bound of
// deadpeer.h (12 s) after the cut, 20 of 20; the times are printed. Skipped where no
// namespace can be made.
#include <memory>
#include <thread>

#include "benchkit.h"
#include "cutlink.h"
#include "deadpeer.h"

using namespace benchkit;

namespace {

int Drive(const std::string& writeLine) {
  return int(std::strtol(writeLine.c_str() + 8, nullptr, 16)) & 0x0A;  // "write 0xHH ..."
}

// Reads modsim's writes until one with the drive bits `bits` or `ms` pass.
bool WaitDrive(Child& modsim, int bits, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::string line;
  while (Clock::now() < deadline) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (!modsim.WaitLine("write ", std::max(left, 1), &line)) return false;
    if (Drive(line) == bits) return true;
  }
  return false;
}

}  // namespace

int main() {
  constexpr int kTries = 20;
  {
    testsupport::CutLink probe;
    if (!probe.Made()) {
      std::printf("skipped: no network namespace (%s)\n", probe.Why().toStdString().c_str());
      return 0;
    }
  }
  const std::string dir = TempDir();
  const std::string sock = dir + "/m.sock";
  Child modsim({BUILD_DIR "/bin/modsim", "--socket", sock, "--speed", "2"}, {}, /*pipes=*/true);
  if (!modsim.WaitLine("listening ")) {
    std::printf("modsim did not start\n");
    return 1;
  }
  const int port = FreePort();
  WriteFile(dir + "/tarvex.ini", HostIni(port, "unix:" + sock, "[SAFETY]\nStopOnDisconnect=1\n"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  {
    Client probe;  // the host is up before the first try
    if (probe.ConnectWithin(port, 10000, Clock::now()) < 0 || !probe.Login("bench")) {
      std::printf("tarvex did not serve a login\n");
      return 1;
    }
  }

  const int boundMs = int(std::chrono::milliseconds(deadpeer::kBound).count());
  std::vector<double> noticed;
  int within = 0;
  for (int i = 0; i < kTries; ++i) {
    testsupport::CutLink link;
    if (!link.Made()) break;
    const std::string target = i % 2 == 0 ? "N350" : "N10";
    const std::string script =
        "import socket\n"
        "s = socket.create_connection(('" + link.HostAddress().toStdString() + "', " +
        std::to_string(port) + "), timeout=5)\n"
        "s.sendall(b'bench')\n"
        "got = b''\n"
        "while b'ok, Zugang erlaubt' not in got: got += s.recv(4096)\n"
        "s.sendall(b'" + target + "')\n"
        "s.settimeout(None)\n"
        "while s.recv(4096): pass\n";
    Child client({"/usr/sbin/ip", "netns", "exec", link.Name().toStdString(), "/usr/bin/python3",
                  "-c", script},
                 {});
    if (!WaitDrive(modsim, i % 2 == 0 ? 0x08 : 0x02, 10000)) {
      std::printf("try %d: the move did not start\n", i + 1);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    link.Cut();
    const auto cut = Clock::now();
    if (WaitDrive(modsim, 0x0A, boundMs + 10000)) {
      noticed.push_back(Ms(Clock::now() - cut));
      if (noticed.back() <= boundMs) ++within;
    }
    client.Kill(SIGKILL);
  }
  host.Kill(SIGTERM);

  std::printf("cut link mid-move, %d tries: motor off within %d ms in %d\n", kTries, boundMs, within);
  if (!noticed.empty())
    std::printf("  after the cut: median %.0f ms, max %.0f ms\n", Median(noticed), Max(noticed));
  Verdict("cut link noticed", within == kTries);
  return 0;
}
