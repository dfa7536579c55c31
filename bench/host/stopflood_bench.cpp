// A logged-in client's stop while eight connections that never log in stream 1 MiB
// blocks at the host, each from an address of its own and connecting again whenever the
// host closes it. From sending S to modsim seeing the motor switched off. Target: within
// 100 ms in 100 of 100 tries, and every S answered as a stop (not merged with another
// text). The same tries without the streamers run first, as the reference.
#include <atomic>
#include <random>
#include <thread>

#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kTries = 100;
constexpr int kStreamers = 8;
constexpr double kLimitMs = 100;

// Connects from 127.0.0.(2 + index) and sends 1 MiB blocks until `stop`.
void Stream(int port, int index, const std::atomic<bool>& stop, std::atomic<long long>& sent,
            std::atomic<int>& connections) {
  const std::string block(1 << 20, 'x');
  while (!stop) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + uint32_t(index));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(uint16_t(port));
    const timeval limit{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
      ++connections;
      for (ssize_t n; !stop && (n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL)) > 0;)
        sent += n;
    }
    ::close(fd);
  }
}

struct Tries {
  std::vector<double> ms;
  int lost = 0;  // an S that was not answered as a stop
};

// Each try starts a move (R and L in turn), lets it run a while, sends S and waits for
// the motor-off write.
bool Run(Client& client, Child& modsim, Tries& tries) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> run(10, 40);
  for (int i = 0; i < kTries; ++i) {
    const bool right = i % 2 == 0;
    client.Send(right ? "R" : "L");
    std::string got;
    if (!client.ReceiveContaining(right ? "ok, Rechts" : "ok, Links", 2000, got) ||
        !modsim.WaitLine(right ? "write 0x08" : "write 0x02", 2000)) {
      std::printf("try %d: the move did not start\n", i);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(run(random)));
    const auto start = Clock::now();
    client.Send("S");
    if (!modsim.WaitLine("write 0x0A", 5000)) {
      std::printf("try %d: the motor was not switched off\n", i);
      return false;
    }
    tries.ms.push_back(Ms(Clock::now() - start));
    if (!client.ReceiveContaining("ok, Stop ", 2000, got) ||
        got.find("huch, wat dat") != std::string::npos)
      ++tries.lost;
    client.Discard(20);
  }
  return true;
}

void Print(const char* what, const Tries& t) {
  int within = 0;
  for (double ms : t.ms) within += ms <= kLimitMs;
  std::printf("  %-22s median %6.2f  p99 %6.2f  max %6.2f  within %.0f ms: %d of %zu, lost: %d\n",
              what, Median(t.ms), Percentile(t.ms, 0.99), Max(t.ms), kLimitMs, within,
              t.ms.size(), t.lost);
}

}  // namespace

int main() {
  HostOnModsim setup;
  if (!setup.Start()) return 1;
  Child& modsim = *setup.modsim;
  Child& host = *setup.host;
  Client& client = setup.client;
  const int port = setup.port;

  Tries quiet, flooded;
  bool ok = Run(client, modsim, quiet);
  std::atomic<bool> stop{false};
  std::atomic<long long> sent{0};
  std::atomic<int> connections{0};
  std::vector<std::thread> streamers;
  for (int i = 0; ok && i < kStreamers; ++i)
    streamers.emplace_back(Stream, port, i, std::cref(stop), std::ref(sent), std::ref(connections));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto floodStart = Clock::now();
  ok = ok && Run(client, modsim, flooded);
  const double floodSeconds = Ms(Clock::now() - floodStart) / 1000;
  stop = true;
  for (std::thread& t : streamers) t.join();
  client.Send("S");
  host.Kill(SIGTERM);
  if (!ok) return 1;

  std::printf("stop of a logged-in client, S to motor off, %d tries each (milliseconds)\n", kTries);
  Print("alone (reference)", quiet);
  Print("under the flood", flooded);
  std::printf("  flood: %d streamers, %d connections, %.0f MB handed to their sockets in %.1f s; "
              "median %.2f x alone\n",
              kStreamers, connections.load(), double(sent.load()) / 1e6, floodSeconds,
              Median(flooded.ms) / Median(quiet.ms));
  int within = 0;
  for (double ms : flooded.ms) within += ms <= kLimitMs;
  Verdict("stop under a flood of strangers", within == kTries && flooded.lost == 0);
  return 0;
}
