// What one port operation costs through "sim" and through "unix:", and what a bare
// Unix-socket round trip of the same sizes costs on this machine in the same run.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "modsimserver.h"
#include "modsimwire.h"
#include "simmodule.h"
#include "usb.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosPer(Clock::duration total, int count) {
  return std::chrono::duration<double, std::nano>(total).count() / count;
}

// Alternating writes to the latch and reads of the converter: what the motion loop does.
double PortOperationNanos(int count) {
  std::uint8_t value = 0;
  int failures = 0;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      failures += !WriteDevicePort(1, (i & 2) ? 0x08 : 0x00);
    } else {
      failures += !ReadDevicePort(0, value);
    }
  }
  const double nanos = NanosPer(Clock::now() - start, count);
  if (failures != 0) std::printf("  (%d operations failed)\n", failures);
  return nanos;
}

// A request of a read's size (6 + 4 bytes) out, an answer of its size (1 + 2) back, to a
// thread that does nothing else.
double BareRoundTripNanos(int count) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  std::thread echo([fd = fds[1]] {
    std::uint8_t request[10];
    const std::uint8_t answer[3] = {1, 0, 0};
    while (modsimwire::ReadExactly(fd, request, sizeof request)) {
      if (::send(fd, answer, sizeof answer, MSG_NOSIGNAL) != 3) break;
    }
  });
  std::uint8_t request[10] = {4, 0, 0, 0, 4, 2, 0x14, 0, 0, 0};
  std::uint8_t answer[3];
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (::send(fds[0], request, sizeof request, MSG_NOSIGNAL) != 10 ||
        !modsimwire::ReadExactly(fds[0], answer, sizeof answer))
      break;
  }
  const double nanos = NanosPer(Clock::now() - start, count);
  ::close(fds[0]);
  echo.join();
  ::close(fds[1]);
  return nanos;
}

}  // namespace

int main() {
  constexpr int kSimOps = 2'000'000;
  constexpr int kSocketOps = 50'000;

  if (!OpenMotorDevice({"sim"})) {
    std::printf("cannot open sim\n");
    return 1;
  }
  PortOperationNanos(kSimOps / 10);  // warm up
  const double sim = PortOperationNanos(kSimOps);
  CloseMotorDevice();
  std::printf("port operation through sim:   %8.1f ns mean over %d  (target: under 2000 ns) %s\n",
              sim, kSimOps, sim < 2000 ? "ok" : "MISSED");

  const std::string path =
      (std::filesystem::temp_directory_path() / ("portops-" + std::to_string(::getpid()) + ".sock"))
          .string();
  ModSimServer server(std::make_shared<SimModule>(), path, [](const std::string&) {});
  std::string error;
  if (!server.Listen(error)) {
    std::printf("cannot serve: %s\n", error.c_str());
    return 1;
  }
  std::thread serving([&] { server.Run(-1); });
  if (!OpenMotorDevice({"unix:" + path})) {
    std::printf("cannot open unix:%s\n", path.c_str());
    server.Stop();
    serving.join();
    return 1;
  }
  PortOperationNanos(kSocketOps / 10);
  const double unix = PortOperationNanos(kSocketOps);
  CloseMotorDevice();
  server.Stop();
  serving.join();

  BareRoundTripNanos(kSocketOps / 10);
  const double bare = BareRoundTripNanos(kSocketOps);
  const double ratio = unix / bare;
  std::printf("port operation through unix:  %8.1f ns mean over %d\n", unix, kSocketOps);
  std::printf("bare unix-socket round trip:  %8.1f ns mean over %d\n", bare, kSocketOps);
  std::printf("ratio unix: / bare:           %8.2f  (target: at most 2.00) %s\n", ratio,
              ratio <= 2.0 ? "ok" : "MISSED");
  return 0;
}
