#pragma once
// The motion core against the embedded simulated module on a manual clock: the shaft
// moves during the loop's waits, so a whole move runs in microseconds, deterministically.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motinter.h"
#include "motinter_testing.h"
#include "positionreport.h"
#include "processguard.h"
#include "simdriver.h"
#include "simmodule.h"
#include "usb.h"

namespace motiontest {

using namespace std::chrono_literals;
using testsupport::LastReport;
using testsupport::ReportText;

class HostTextLog;

// Collects every notice, as the host window would receive them; hands the core's lines to
// `hostLog` and each ended move to `onMoveEnded` (when set before the move starts).
class CollectingSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice notice) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(std::move(notice));
  }
  void HostText(const std::string& text, bool toClient) override;
  void MoveEnded(motinter::MoveSummary summary) override {
    if (onMoveEnded) onMoveEnded(std::move(summary));
  }
  std::vector<motinter::MotorNotice> Notices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<motinter::MotorNotice> notices_;

 public:
  HostTextLog* hostLog = nullptr;
  std::function<void(motinter::MoveSummary)> onMoveEnded;
};

// Collects the motor core's lines for the host's log, as the host window would log them.
class HostTextLog {
 public:
  struct Line {
    std::string text;
    bool toClient;
  };
  void Add(const std::string& text, bool toClient) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({text, toClient});
  }
  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // How many lines hold `part`.
  int Count(const std::string& part) const {
    int n = 0;
    for (const Line& line : Lines()) n += line.text.find(part) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

inline void CollectingSink::HostText(const std::string& text, bool toClient) {
  if (hostLog != nullptr) hostLog->Add(text, toClient);
}

// A script run at the start of every pass of a move, with the pass number (1, 2, ...).
// Set before StartMove; the thread's creation orders it before the first pass.
inline std::function<void(int)> PassScript;
inline std::atomic<int> PassCount{0};
inline void RunPassScript() {
  const int pass = PassCount.fetch_add(1) + 1;
  if (PassScript) PassScript(pass);
}

inline bool IsDrive(std::uint8_t value) {
  const std::uint8_t bits = value & 0x0A;
  return bits == 0x08 || bits == 0x02;
}

class MotionTest : public ::testing::Test {
 protected:
  MotionTest() {
    guard_.Resets([] {
      motinter::ResetMotorSettings();
      PassScript = nullptr;
      InstallEmbeddedSimModule(nullptr);
    });
  }

  void SetUp() override {
    PassCount = 0;
    motinter::SetMotionPassObserver(&RunPassScript);
    sink.hostLog = &hostLog;
    motinter::NotifyWindow = &sink;  // the core's lines arrive also before InitMotor
  }

  // Installs a simulated module on the test's clock and opens it through InitMotor.
  void OpenSim(SimModuleConfig config = {}) {
    sim = std::make_shared<SimModule>(clock, config);
    InstallEmbeddedSimModule(sim);
    motinter::SetMotionClock(clock);
    ASSERT_TRUE(motinter::InitMotor(&sink, {"sim"}));
  }

  // Runs a move to its own end (bounded in real time).
  void RunMove(std::int32_t target, std::string_view source = motinter::kClientSource) {
    motinter::StartMove(target, source);
    ASSERT_TRUE(motinter::WaitForMotionEnd(10s)) << "move to " << target << " did not end";
  }

  // Opens the module with the limits off and starts a move that never ends by itself;
  // returns once it has run `passes` passes.
  void StartEndlessMove(int passes) {
    motinter::checklimits = false;
    OpenSim();
    motinter::StartMove(1000);
    ASSERT_TRUE(WaitUntil([passes] { return PassCount.load() >= passes; }));
  }

  // Waits (bounded) until `done` holds; false on time-out.
  static bool WaitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100us);
    }
    return true;
  }

  // Runs StopMotion on another thread and waits for it at most `limit`. On time-out the
  // move is released (`release`, then a stop request), so the test fails instead of hanging.
  static bool StopMotionReturnsWithin(std::chrono::milliseconds limit,
                                      const std::function<void()>& release = {}) {
    auto stopping = std::async(std::launch::async, [] { motinter::StopMotion(); });
    const bool returned = stopping.wait_for(limit) == std::future_status::ready;
    if (!returned) {
      if (release) release();
      motinter::StopRequest = true;
    }
    stopping.get();
    return returned;
  }

  motinter::MotorNotice LastNotice() const {
    auto notices = sink.Notices();
    EXPECT_FALSE(notices.empty());
    return notices.empty() ? motinter::MotorNotice{} : notices.back();
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<SimModule> sim;
  CollectingSink sink;
  HostTextLog hostLog;
  // Declared after the sinks: a move still running at the end posts to them until reset.
  testsupport::ProcessGuard guard_;
};

}  // namespace motiontest
