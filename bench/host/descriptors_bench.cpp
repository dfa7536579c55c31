// Out of descriptors: tarvex with a client of each port, one earlier connection served
// and gone, then its soft limit lowered until no descriptor is left and three clients
// waiting on one port. Target: the host's CPU over 3 s under 2 % of one core on either
// port (beside it, the same host's idle CPU over 3 s before, as the reference), and a
// waiting client served once the limit is lifted again (the time it took).
#include <dirent.h>
#include <sys/resource.h>

#include <memory>
#include <set>
#include <thread>

#include "benchkit.h"

using namespace benchkit;

namespace {

std::set<int> OpenDescriptors(pid_t pid) {
  std::set<int> open;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return open;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') open.insert(std::atoi(e->d_name));
  ::closedir(dir);
  return open;
}

bool Served(Client& client, bool rotator, int ms) {
  if (rotator) {
    client.Send("_\n");
    return client.ReceiveUntil("tarvex\n", ms);
  }
  return client.Send("bench"), client.ReceiveUntil("ok, Zugang erlaubt", ms);
}

double CpuPercentOver(pid_t pid, int seconds) {
  const double before = CpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 100.0 * (CpuSeconds(pid) - before) / (Ms(Clock::now() - start) / 1000.0);
}

// One port's run; false when it could not be set up.
bool Run(bool rotator, double& idle, double& exhausted, double& servedMs) {
  const std::string dir = TempDir();
  const int port = FreePort(), rotatorPort = FreePort();
  WriteFile(dir + "/tarvex.ini",
            HostIni(port, "sim", "[ROTATOR]\nPort=" + std::to_string(rotatorPort) + "\n"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  const int underTest = rotator ? rotatorPort : port;
  Client other;
  if (other.ConnectWithin(rotator ? port : rotatorPort, 10000, Clock::now()) < 0 ||
      !Served(other, !rotator, 5000))
    return false;
  {
    Client earlier;
    if (earlier.ConnectWithin(underTest, 5000, Clock::now()) < 0 || !Served(earlier, rotator, 5000))
      return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up and the close settle
  idle = CpuPercentOver(host.pid(), 3);

  const std::set<int> open = OpenDescriptors(host.pid());
  const rlim_t limit = open.empty() ? 0 : rlim_t(*open.rbegin()) + 1;
  if (open.size() != limit) {
    std::printf("  the host's descriptors have a gap; no limit leaves none free:");
    for (int fd : open) std::printf(" %d", fd);
    std::printf("\n");
    return false;
  }
  rlimit before{};
  ::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &before);
  const rlimit none{limit, before.rlim_max};
  if (::prlimit(host.pid(), RLIMIT_NOFILE, &none, nullptr) != 0) return false;
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<Client>());
    if (!waiting.back()->Connect(underTest)) return false;  // the system's backlog takes it
  }
  exhausted = CpuPercentOver(host.pid(), 3);

  ::prlimit(host.pid(), RLIMIT_NOFILE, &before, nullptr);
  const auto lifted = Clock::now();
  if (!Served(*waiting.front(), rotator, 5000)) return false;
  servedMs = Ms(Clock::now() - lifted);
  host.Kill(SIGTERM);
  return true;
}

}  // namespace

int main() {
  bool met = true;
  for (const bool rotator : {false, true}) {
    double idle = 0, exhausted = 0, servedMs = 0;
    const char* name = rotator ? "rotator port" : "client port";
    if (!Run(rotator, idle, exhausted, servedMs)) {
      std::printf("%s: could not be set up\n", name);
      met = false;
      continue;
    }
    std::printf("%s, no descriptor left, 3 clients waiting:\n", name);
    std::printf("  CPU over 3 s %.2f %% of one core (target < 2 %%; idle before %.2f %%)\n",
                exhausted, idle);
    std::printf("  a waiting client served %.0f ms after the limit was lifted\n", servedMs);
    met = met && exhausted < 2.0;
  }
  Verdict("descriptor exhaustion", met);
  return 0;
}
