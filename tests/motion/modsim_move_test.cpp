// A real move through "unix:PATH" against the modsim process, on real threads and time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;

// modsim as a child process: control lines to its standard input, its output read line
// by line with a deadline.
class ModSim {
 public:
  bool Start(const std::string& program, const std::string& socketPath) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execl(program.c_str(), program.c_str(), "--socket", socketPath.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    return true;
  }

  ~ModSim() {
    if (pid_ <= 0) return;
    Send("quit");
    close(toChild_);
    // Give it a moment to end by itself, then end it.
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fromChild_);
  }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(toChild_, text.data(), text.size());
  }

  // The next output line that starts with `prefix` (earlier lines are kept in Lines());
  // empty on time-out or end of output.
  std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (scanned_ < lines_.size()) {
        const std::string& line = lines_[scanned_++];
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[4096];
      const ssize_t n = read(fromChild_, buffer, sizeof buffer);
      if (n <= 0) return {};
      partial_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
      }
    }
  }

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  std::size_t scanned_ = 0;
};

class ModSimMoveTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    const char* build = std::getenv("PROJECT_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "PROJECT_BUILD_DIR is not set";
    const std::string program = std::string(build) + "/bin/modsim";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built";
    char dir[] = "/tmp/modsim-move-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    socket_ = dir_ + "/module.sock";
    ASSERT_TRUE(modsim_.Start(program, socket_));
    ASSERT_EQ(modsim_.WaitForLine("listening"), "listening " + socket_);
    ASSERT_TRUE(InitMotor(&sink, {"unix:" + socket_}));
  }

  void TearDown() override {
    MotionTest::TearDown();
    unlink(socket_.c_str());
    rmdir(dir_.c_str());
  }

  // The value of the last "write 0xHH" line modsim printed so far.
  int LastWrite() {
    while (!modsim_.WaitForLine("write", 200ms).empty()) {
    }
    for (auto it = modsim_.Lines().rbegin(); it != modsim_.Lines().rend(); ++it)
      if (it->rfind("write 0x", 0) == 0) return std::stoi(it->substr(8, 2), nullptr, 16);
    return -1;
  }

  std::string dir_, socket_;
  ModSim modsim_;
};

TEST_F(ModSimMoveTest, MoveToNinetyComesToRestWithTheMotorOff) {
  StartMove(90);
  ASSERT_TRUE(WaitForMotionEnd(20s));
  EXPECT_EQ(LastNotice().letter, 'B');
  std::int32_t position = 0;
  ASSERT_TRUE(ReadPosition(position));
  EXPECT_LE(std::abs(position - 90), 3);
  EXPECT_EQ(LastWrite() & 0x0A, 0x0A);
}

TEST_F(ModSimMoveTest, SilentModuleStillStopsAndAnswersAgainAfterwards) {
  checklimits = false;
  StartMove(1000);
  ASSERT_FALSE(modsim_.WaitForLine("write").empty());
  modsim_.Send("silent");
  ASSERT_FALSE(modsim_.WaitForLine("ok silent").empty());
  ASSERT_TRUE(StopMotionReturnsWithin(5s, [this] { modsim_.Send("answer"); }));
  EXPECT_EQ(LastNotice().letter, 'S');
  EXPECT_EQ(LastNotice().text, "#180,1000");

  modsim_.Send("answer");
  ASSERT_FALSE(modsim_.WaitForLine("ok answer").empty());
  CloseMotor();
  EXPECT_EQ(LastWrite() & 0x0A, 0x0A);
}

}  // namespace
}  // namespace motiontest
