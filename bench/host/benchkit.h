#pragma once
// Shared pieces of the host benchmarks: child processes, a blocking loopback client,
// free ports, /proc figures and simple statistics. POSIX only, no Qt, so that the
// measuring side adds as little as possible to what it measures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tempdir.h"

namespace benchkit {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
inline double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

inline void Verdict(const char* what, bool met) {
  std::printf("%-44s %s\n", what, met ? "target met" : "TARGET MISSED");
}

inline int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// A fresh private directory; it goes, with everything in it, when the benchmark ends.
inline std::string TempDir() {
  static std::vector<std::unique_ptr<testsupport::TempDir>> made;
  made.push_back(std::make_unique<testsupport::TempDir>("hostbench"));
  return made.back()->ok() ? made.back()->path().string() : "/tmp";
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A child process with optional pipes to its standard input and output; stderr is
// dropped unless `keepStderr`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        bool pipes = false, bool keepStderr = false) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (pipes) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
      }
      if (!keepStderr) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
      }
      ::close_range(3, ~0u, 0);  // nothing of the benchmark's own is handed on
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pipes) {
      ::close(in[0]);
      ::close(out[1]);
      stdin_ = in[1];
      stdout_ = out[0];
    }
  }
  ~Child() { Kill(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
    stdin_ = stdout_ = -1;
  }
  void WriteLine(const std::string& line) {
    const std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(stdin_, l.data(), l.size());
  }
  // Reads output lines until one starts with `prefix` or `ms` pass; that line goes to
  // `found` when given.
  bool WaitLine(const std::string& prefix, int ms = 5000, std::string* found = nullptr) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        const std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) != 0) continue;
        if (found != nullptr) *found = line;
        return true;
      }
      const int left = int(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

// Small messages leave at once, without Nagle's wait for an acknowledgement.
inline void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A blocking loopback TCP client (with TCP_NODELAY).
class Client {
 public:
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connect(int port) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    NoDelay(fd_);
    return true;
  }
  // Retries until the server listens or `ms` pass; the time it took, or a negative value.
  double ConnectWithin(int port, int ms, Clock::time_point since) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      if (Connect(port)) return Ms(Clock::now() - since);
      ::usleep(500);
    }
    return -1;
  }
  void Send(const std::string& text) {
    [[maybe_unused]] ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // Receives until the data read since the last call ends with `suffix`; false on timeout.
  bool ReceiveUntil(const std::string& suffix, int ms = 5000) {
    if (!ReceiveUntilHolds(ms, [&] {
          return received_.size() >= suffix.size() &&
                 received_.compare(received_.size() - suffix.size(), suffix.size(), suffix) == 0;
        }))
      return false;
    received_.clear();
    return true;
  }
  // Receives until the data contains `text`; what came is kept in `got`.
  bool ReceiveContaining(const std::string& text, int ms, std::string& got) {
    if (!ReceiveUntilHolds(ms, [&] { return received_.find(text) != std::string::npos; }))
      return false;
    got.swap(received_);
    received_.clear();
    return true;
  }
  void Discard(int ms) {
    std::string ignored;
    ReceiveContaining("\x01\x02never", ms, ignored);
    received_.clear();
  }
  bool Login(const std::string& password) {
    Send(password);
    return ReceiveUntil("ok, Zugang erlaubt");
  }

 private:
  // Reads whatever comes until `holds()` or `ms` pass; false on timeout or a closed peer.
  template <typename Holds>
  bool ReceiveUntilHolds(int ms, Holds holds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!holds()) {
      const int left = int(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      received_.append(chunk, size_t(n));
    }
    return true;
  }

  int fd_ = -1;
  std::string received_;
};

// user+system CPU time of a process, in seconds, from /proc/PID/stat.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atoll(f.c_str());
    if (i == 15) stime = std::atoll(f.c_str());
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// A "Key:  value kB" figure of /proc/PID/status (VmHWM, voluntary_ctxt_switches, ...).
inline long long StatusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  return -1;
}

// Context switches of every thread of a process (a wake-up count).
inline long long ThreadSwitches(pid_t pid) {
  return StatusField(pid, "voluntary_ctxt_switches") +
         StatusField(pid, "nonvoluntary_ctxt_switches");
}

inline std::string HostIni(int port, const std::string& device, const std::string& extra = "") {
  return "[IP]\nPORT=" + std::to_string(port) + "\nPassword=bench\n[USB]\nDevice=" + device + "\n" +
         extra;
}

inline std::vector<std::string> HostEnv(const std::string& ini) {
  return {"TARVEX_INI=" + ini, "QT_QPA_PLATFORM=offscreen"};
}

// modsim on a socket in a fresh directory (`modsimArgs` after its own), tarvex on it and a
// client logged in: what the benchmarks that watch the module's writes start. BUILD_DIR
// comes from the benchmark's target. Members end in reverse: client, tarvex, modsim.
struct HostOnModsim {
  std::unique_ptr<Child> modsim;
  std::unique_ptr<Child> host;
  Client client;
  int port = 0;

  // False, having said on stdout which program did not start, when one did not.
  bool Start(const std::vector<std::string>& modsimArgs = {}) {
    const std::string dir = TempDir();
    const std::string sock = dir + "/m.sock";
    std::vector<std::string> argv = {BUILD_DIR "/bin/modsim", "--socket", sock};
    argv.insert(argv.end(), modsimArgs.begin(), modsimArgs.end());
    modsim = std::make_unique<Child>(argv, std::vector<std::string>{}, /*pipes=*/true);
    if (!modsim->WaitLine("listening ")) {
      std::printf("modsim did not start\n");
      return false;
    }
    port = FreePort();
    WriteFile(dir + "/tarvex.ini", HostIni(port, "unix:" + sock));
    host = std::make_unique<Child>(std::vector<std::string>{BUILD_DIR "/bin/tarvex"},
                                   HostEnv(dir + "/tarvex.ini"));
    if (client.ConnectWithin(port, 10000, Clock::now()) < 0 || !client.Login("bench")) {
      std::printf("tarvex did not serve a login\n");
      return false;
    }
    return true;
  }
};

}  // namespace benchkit
