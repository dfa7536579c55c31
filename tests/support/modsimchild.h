#pragma once
// build/bin/modsim as a child process: control lines to its standard input, its output
// lines read back in order, each wait bounded. POSIX only (modsim serves a Unix-domain
// socket); no Qt, so that the motion, module and host process tests all use this one. The
// child never outlives the object: it is asked to quit, then killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The modsim program of this build (PROJECT_BUILD_DIR, which CTest sets, else ./build).
inline std::string ModSimProgram() {
  const char* build = std::getenv("PROJECT_BUILD_DIR");
  return std::string(build ? build : "build") + "/bin/modsim";
}

// The port-1 value of a "write 0xHH t=..." line, or -1 for any other line.
inline int WrittenValue(const std::string& line) {
  if (line.rfind("write 0x", 0) != 0 || line.size() < 11 || line[10] != ' ') return -1;
  int value = -1;
  const char* hex = line.data() + 8;
  return std::from_chars(hex, hex + 2, value, 16).ptr == hex + 2 ? value : -1;
}
inline bool IsDriveRight(const std::string& line) {
  const int v = WrittenValue(line);
  return v >= 0 && (v & 0x0A) == 0x08;
}
inline bool IsDriveLeft(const std::string& line) {
  const int v = WrittenValue(line);
  return v >= 0 && (v & 0x0A) == 0x02;
}
inline bool IsMotorOff(const std::string& line) {
  const int v = WrittenValue(line);
  return v >= 0 && (v & 0x0A) == 0x0A;
}

class ModSimChild {
 public:
  using Millis = std::chrono::milliseconds;
  using Match = std::function<bool(const std::string&)>;

  // Starts modsim with `args` (e.g. {"--socket", path}).
  explicit ModSimChild(const std::vector<std::string>& args) {
    // A child that has gone shows as a failed write instead of ending the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    std::string program = ModSimProgram();
    std::vector<std::string> copy = args;
    std::vector<char*> argv{program.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~ModSimChild() {
    if (pid_ > 0 && !reaped_) {
      if (stdin_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(stdin_, "quit\n", 5);
      }
      CloseInput();
      if (WaitExit(Millis(2000)) < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    CloseInput();
    if (stdout_ >= 0) ::close(stdout_);
  }
  ModSimChild(const ModSimChild&) = delete;
  ModSimChild& operator=(const ModSimChild&) = delete;

  bool started() const { return pid_ > 0; }

  // One control line; a test fails when it cannot be written (the input is closed).
  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (stdin_ < 0 || ::write(stdin_, text.data(), text.size()) != ssize_t(text.size()))
      ADD_FAILURE() << "modsim did not take the line " << line;
  }
  // Ends modsim's standard input, as a closed terminal would.
  void CloseInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The next output line, or "<timeout>" / "<eof>" when none comes within `limit`.
  std::string NextLine(Millis limit = Millis(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        lines_.push_back(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
        return lines_.back();
      }
      const auto left =
          std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left <= Millis(0)) return "<timeout>";
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return "<eof>";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The next output line that satisfies `match` (the lines before it are taken too), or
  // nullopt when none comes within `limit` or the output ends.
  std::optional<std::string> WaitLine(const Match& match, Millis limit = Millis(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left <= Millis(0)) return std::nullopt;
      const std::string line = NextLine(left);
      if (line == "<timeout>" || line == "<eof>") return std::nullopt;
      if (match(line)) return line;
    }
  }
  // The next output line that starts with `prefix`; empty when none comes in time.
  std::string WaitForLine(const std::string& prefix, Millis limit = Millis(5000)) {
    return WaitLine([&prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; }, limit)
        .value_or(std::string());
  }
  // Once it says it listens on its socket.
  bool WaitListening() { return !WaitForLine("listening ").empty(); }

  // The shaft angle from the answer to a "state" line.
  std::optional<double> Angle() {
    Send("state");
    const std::string line = WaitForLine("state ");
    const auto at = line.find(" angle=");
    if (at == std::string::npos) return std::nullopt;
    double angle = 0;  // from_chars: the Qt tests run in the user's locale
    const char* start = line.data() + at + 7;
    const auto read = std::from_chars(start, line.data() + line.size(), angle);
    return read.ptr == start ? std::nullopt : std::optional<double>(angle);
  }

  // Every output line taken so far, in order.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Those lines as one text, one a line, for a failure message.
  std::string Transcript() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
  }

  // The exit status (128 + signal when killed), or -1 when it has not ended within `limit`.
  int WaitExit(Millis limit = Millis(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(Millis(5));
    }
  }

  void Signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace testsupport
