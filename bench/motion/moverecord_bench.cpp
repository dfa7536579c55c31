// What the move record costs the motion thread: the same short move (four passes at its
// own position, 150 ms) in real time on the simulated module, alternately with and without
// a recorder whose lines a writer thread appends to a file, as the host's window thread
// does. Figures: the move from StartMove to its thread's end (joined), and from the final
// notice to that end (where the summary is handed over). Target: no difference beyond
// the run's own spread (the medians with the record within 0.1 ms of those without).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motinter.h"
#include "moverecord.h"
#include "moverecordfile.h"
#include "simdriver.h"
#include "simmodule.h"
#include "usb.h"

namespace {

using namespace std::chrono;

// Notes the time of every notice and counts them. A move at its own position sends just
// one, its final notice.
class FileRecorder;

// Also hands each ended move to `recorder`, when set (between moves).
class TimingSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice) override {
    last.store(steady_clock::now().time_since_epoch().count());
    count.fetch_add(1);
  }
  void MoveEnded(motinter::MoveSummary summary) override;
  std::atomic<steady_clock::rep> last{0};
  std::atomic<int> count{0};
  std::atomic<FileRecorder*> recorder{nullptr};
};

// Queues each summary and returns; a thread of its own appends the lines.
class FileRecorder {
 public:
  explicit FileRecorder(std::string path) : path_(std::move(path)), writer_([this] { Work(); }) {}
  ~FileRecorder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    writer_.join();
  }
  void MoveEnded(motinter::MoveSummary summary) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(summary));
    }
    wake_.notify_all();
  }
  int written = 0;

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      motinter::MoveSummary s = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      written += moverecord::Append(path_, s, nullptr);
      lock.lock();
    }
  }
  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<motinter::MoveSummary> queue_;
  bool done_ = false;
  std::thread writer_;
};

void TimingSink::MoveEnded(motinter::MoveSummary summary) {
  if (FileRecorder* r = recorder.load()) r->MoveEnded(std::move(summary));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Spread(std::vector<double> v) {  // p90 - p10
  std::sort(v.begin(), v.end());
  return v[v.size() * 9 / 10] - v[v.size() / 10];
}

}  // namespace

int main() {
  constexpr int kRounds = 30;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("moverecord-bench-" + std::to_string(steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "moves.csv").string();
  std::filesystem::remove(path);

  TimingSink sink;
  InstallEmbeddedSimModule(std::make_shared<SimModule>());
  if (!motinter::InitMotor(&sink, {"sim", std::nullopt})) {
    std::fprintf(stderr, "cannot open the simulated module\n");
    return 1;
  }
  std::vector<double> moveWith, moveWithout, tailWith, tailWithout;
  int written = 0;
  {
    FileRecorder recorder(path);
    for (int round = 0; round < 2 * kRounds; ++round) {
      const bool record = round % 2 == 0;
      sink.recorder = record ? &recorder : nullptr;
      std::int32_t here = 0;
      motinter::ReadPosition(here);
      const int notices = sink.count.load();
      const auto start = steady_clock::now();
      motinter::StartMove(here);
      const auto limit = start + seconds(5);
      while (sink.count.load() == notices && steady_clock::now() < limit)
        std::this_thread::yield();  // a sleep would blur the end by its own wake-up
      if (sink.count.load() == notices) {
        std::fprintf(stderr, "a move did not end\n");
        return 1;
      }
      motinter::StopMotion();  // the move has ended by itself: joins its thread
      const auto end = steady_clock::now();
      const double move = duration<double, std::milli>(end - start).count();
      const double tail = duration<double, std::micro>(end.time_since_epoch() -
                                                       steady_clock::duration(sink.last.load()))
                              .count();
      (record ? moveWith : moveWithout).push_back(move);
      (record ? tailWith : tailWithout).push_back(tail);
    }
    sink.recorder = nullptr;
    std::this_thread::sleep_for(milliseconds(100));  // let the writer finish
    written = recorder.written;
  }
  motinter::CloseMotor();
  std::filesystem::remove_all(dir);

  const double dMove = Median(moveWith) - Median(moveWithout);
  const double dTail = (Median(tailWith) - Median(tailWithout)) / 1000.0;
  std::printf("move record on the motion thread, %d moves of four passes each way, alternating\n",
              kRounds);
  std::printf(
      "  move, StartMove to its thread's end: with the record median %.3f ms, without %.3f ms "
      "(spread p10-p90 %.3f / %.3f ms)\n",
      Median(moveWith), Median(moveWithout), Spread(moveWith), Spread(moveWithout));
  std::printf(
      "  final notice to the thread's end: with the record median %.1f us, without %.1f us "
      "(spread %.1f / %.1f us)\n",
      Median(tailWith), Median(tailWithout), Spread(tailWith), Spread(tailWithout));
  std::printf("  lines written by the writer thread: %d of %d\n", written, kRounds);
  const bool ok = std::abs(dMove) <= 0.1 && dTail <= 0.1 && written == kRounds;
  std::printf("  %s (target: medians with the record within 0.1 ms of those without)\n",
              ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
