// The move record: what the motion loop counts for each move and hands over once the
// motor is off, and the file its lines are appended to.
#include "moverecord.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "motion_fixture.h"
#include "moverecordfile.h"

namespace motiontest {
namespace {

namespace fs = std::filesystem;

// Keeps every summary, with the motor's drive bits at the moment it arrived.
class CollectingMoves {
 public:
  void MoveEnded(motinter::MoveSummary summary) {
    std::lock_guard<std::mutex> lock(mutex_);
    motorOffAtEnd.push_back(!IsDrive(sim ? sim->Latch() : 0));
    summaries.push_back(std::move(summary));
  }
  std::vector<motinter::MoveSummary> Summaries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return summaries;
  }
  std::shared_ptr<SimModule> sim;
  std::vector<bool> motorOffAtEnd;

 private:
  std::mutex mutex_;
  std::vector<motinter::MoveSummary> summaries;
};

class MoveRecordTest : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    sink.onMoveEnded = [this](motinter::MoveSummary s) { moves.MoveEnded(std::move(s)); };
  }
  void TearDown() override {
    motinter::StopMotion();
    sink.onMoveEnded = nullptr;
    MotionTest::TearDown();
  }
  motinter::MoveSummary OnlyMove() {
    const auto all = moves.Summaries();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? motinter::MoveSummary{} : all.back();
  }
  CollectingMoves moves;
};

TEST_F(MoveRecordTest, AMoveAtItsTargetCountsItsFourStops) {
  OpenSim();
  moves.sim = sim;
  std::int32_t here = 0;
  motinter::ReadPosition(here);
  RunMove(here);
  const motinter::MoveSummary m = OnlyMove();
  EXPECT_EQ(m.source, "client");
  EXPECT_EQ(m.target, here);
  EXPECT_EQ(m.finalPosition, here);
  EXPECT_EQ(m.finalLetter, 'B');
  EXPECT_EQ(m.passes, 4);
  EXPECT_EQ(m.toleranceStops, 4);
  EXPECT_EQ(m.directionChanges, 0);
  EXPECT_EQ(m.motorStarts, 0);
  EXPECT_EQ(m.drives, "");
  EXPECT_EQ(m.duration, std::chrono::milliseconds(150));  // three poll periods between four passes
  EXPECT_TRUE(moves.motorOffAtEnd.at(0));
}

TEST_F(MoveRecordTest, AMoveToATargetMatchesItsFinalNotice) {
  OpenSim();
  moves.sim = sim;
  RunMove(90, "window");
  const motinter::MoveSummary m = OnlyMove();
  const motinter::MotorNotice last = LastNotice();
  EXPECT_EQ(m.source, "window");
  EXPECT_EQ(m.finalLetter, last.letter);
  EXPECT_EQ(ReportText(m.finalPosition, 90), last.text);
  EXPECT_EQ(m.toleranceStops, motinter::MinStops.load() + 1);
  EXPECT_GT(m.passes, m.toleranceStops);
  EXPECT_EQ(m.duration, std::chrono::milliseconds(50) * (m.passes - 1));
  EXPECT_TRUE(moves.motorOffAtEnd.at(0));
  // The wall-clock start lies in this test's run.
  const auto age = std::chrono::system_clock::now() - m.start;
  EXPECT_GE(age.count(), 0);
  EXPECT_LT(age, std::chrono::seconds(10));
}

// Each move keeps the source it was started with, also when the next move, started while
// it runs, names another.
TEST_F(MoveRecordTest, EachMoveKeepsTheSourceItWasStartedWith) {
  OpenSim();
  motinter::StartMove(170, "window");
  motinter::StartMove(175, "rotator");
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  const auto all = moves.Summaries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].source, "window");
  EXPECT_EQ(all[1].source, "rotator");
  RunMove(180);
  EXPECT_EQ(moves.Summaries().back().source, "client");
}

TEST_F(MoveRecordTest, HuntingAroundATargetCountsTheDirectionChanges) {
  OpenSim();
  moves.sim = sim;
  motinter::checklimits = false;  // no tolerance: the loop keeps correcting around 100
  PassScript = [](int pass) {
    if (pass == 60) motinter::StopRequest = true;
  };
  motinter::StartMove(100);
  ASSERT_TRUE(motinter::WaitForMotionEnd(10s));
  const motinter::MoveSummary m = OnlyMove();
  EXPECT_EQ(m.finalLetter, 'S');
  EXPECT_EQ(m.passes, 60);
  EXPECT_EQ(m.toleranceStops, 0);
  EXPECT_GE(m.directionChanges, 2);  // past 100 and back, at least twice
  // Each change is a start the other way: the record shows the hunting as it went.
  EXPECT_EQ(m.motorStarts, m.directionChanges + 1);
  ASSERT_EQ(m.drives.size(), std::size_t(std::min<int>(m.motorStarts, 40)));
  for (std::size_t i = 1; i < m.drives.size(); ++i) EXPECT_NE(m.drives[i], m.drives[i - 1]) << m.drives;
  EXPECT_TRUE(moves.motorOffAtEnd.at(0));
}

TEST_F(MoveRecordTest, AMoveToTheLimitEndsWithItsLetter) {
  OpenSim();
  RunMove(400);
  const motinter::MoveSummary m = OnlyMove();
  EXPECT_EQ(m.finalLetter, 'r');
  EXPECT_EQ(m.target, 400);
  EXPECT_EQ(m.directionChanges, 0);
  EXPECT_EQ(m.toleranceStops, 0);
}

TEST_F(MoveRecordTest, WithoutAnObserverNothingIsHandedOver) {
  OpenSim();
  motinter::NotifyWindow = nullptr;
  RunMove(120);
  EXPECT_TRUE(moves.Summaries().empty());
  EXPECT_TRUE(sink.Notices().empty());
  EXPECT_EQ(motinter::MotorState.load(), 'B');  // the move itself as ever
}

// ---- the file ----

class TempFile {
 public:
  TempFile() {
    // A fresh directory of this test's own, whatever runs beside it.
    // Made anew until the name is free: test programs that run at once may draw the same.
    static std::atomic<int> serial{0};
    fs::path dir;
    do {
      const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
      dir = fs::temp_directory_path() /
            ("moverecord-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    } while (!fs::create_directory(dir));
    dir_ = dir.string();
    path_ = (dir / "moves.csv").string();
  }
  ~TempFile() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  void Write(const std::string& text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }

 private:
  std::string dir_, path_;
};

motinter::MoveSummary Sample(std::int32_t target) {
  motinter::MoveSummary s;
  // 2026-12-22 08:30:01.123 UTC
  s.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797928201123LL));
  s.source = "client";
  s.target = target;
  s.finalPosition = target - 2;
  s.finalLetter = 'B';
  s.duration = std::chrono::microseconds(2345678);
  s.passes = 47;
  s.directionChanges = 3;
  s.toleranceStops = 4;
  s.restPosition = target + 5;
  s.coast = 4.25;
  s.motorStarts = 4;
  s.drives = "RLRL";
  return s;
}

TEST(MoveRecordFileTest, LineHoldsEveryColumn) {
  EXPECT_EQ(moverecord::FormatLine(Sample(90)),
            "2026-12-22T08:30:01.123Z,client,90,88,B,2345,47,3,4,95,4.2,4,RLRL\n");
  EXPECT_EQ(std::string(moverecord::kHeader),
            "start,source,target,final_position,final_letter,duration_ms,passes,"
            "direction_changes,tolerance_stops,rest_position,coast,motor_starts,drives\n");
  // Not known: a move cut short before the shaft rested, no coast measured.
  motinter::MoveSummary unknown = Sample(90);
  unknown.restPosition.reset();
  unknown.coast.reset();
  unknown.motorStarts = 0;
  unknown.drives.clear();
  EXPECT_EQ(moverecord::FormatLine(unknown), "2026-12-22T08:30:01.123Z,client,90,88,B,2345,47,3,4,,,0,\n");
}

// The loop counts in 64 bits; the record's columns must not wrap what it counted.
TEST_F(MoveRecordTest, CountsBeyond32BitsAreWrittenWhole) {
  motinter::MoveCounter counter(nullptr);
  const std::int64_t stops = (std::int64_t(1) << 32) + 5;
  counter.Finish(counter.Summary(90, 90, 'B', stops));
  const auto all = moves.Summaries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.front().toleranceStops, stops);
  const std::string line = moverecord::FormatLine(all.front());
  EXPECT_NE(line.find(",4294967301,"), std::string::npos) << line;
}

TEST(MoveRecordFileTest, NewFileGetsTheHeaderThenOneLinePerMove) {
  TempFile file;
  std::string why;
  ASSERT_TRUE(moverecord::Append(file.Path(), Sample(90), &why)) << why;
  ASSERT_TRUE(moverecord::Append(file.Path(), Sample(200), &why)) << why;
  EXPECT_EQ(file.Read(), std::string(moverecord::kHeader) + moverecord::FormatLine(Sample(90)) +
                             moverecord::FormatLine(Sample(200)));
}

TEST(MoveRecordFileTest, EarlierLinesStayAndATornLineIsClosedOff) {
  TempFile file;
  const std::string before = std::string(moverecord::kHeader) + moverecord::FormatLine(Sample(90));
  file.Write(before + "2026-12-22T08:31");  // a crash in the middle of a line
  std::string why;
  ASSERT_TRUE(moverecord::Append(file.Path(), Sample(200), &why)) << why;
  EXPECT_EQ(file.Read(), before + "2026-12-22T08:31\n" + moverecord::FormatLine(Sample(200)));
}

// A file begun under the nine-column header goes on with lines of nine columns, so that
// every line still matches its header.
TEST(MoveRecordFileTest, AFileUnderTheNineColumnHeaderGetsNineColumns) {
  TempFile file;
  const std::string before = std::string(moverecord::kNineColumnHeader) +
                             "2026-12-22T08:30:01.123Z,client,90,88,B,2345,47,3,4\n";
  file.Write(before);
  std::string why;
  ASSERT_TRUE(moverecord::Append(file.Path(), Sample(200), &why)) << why;
  EXPECT_EQ(file.Read(), before + "2026-12-22T08:30:01.123Z,client,200,198,B,2345,47,3,4\n");
}

TEST(MoveRecordFileTest, AnEmptyFileGetsTheHeader) {
  TempFile file;
  file.Write("");
  ASSERT_TRUE(moverecord::Append(file.Path(), Sample(90), nullptr));
  EXPECT_EQ(file.Read(), std::string(moverecord::kHeader) + moverecord::FormatLine(Sample(90)));
}

TEST(MoveRecordFileTest, AnUnwritablePathFailsWithItsReason) {
  TempFile file;
  std::string why;
  EXPECT_FALSE(moverecord::Append(file.Dir() + "/missing/moves.csv", Sample(90), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(moverecord::Append(file.Dir(), Sample(90), &why));  // a directory
  EXPECT_FALSE(why.empty());
}

#ifndef _WIN32
// A FIFO at the path (nobody reading it, or somebody) is refused at once, never opened
// in a way that waits for its other end.
TEST(MoveRecordFileTest, AFifoIsRefusedWithoutBlocking) {
  TempFile file;
  const std::string fifo = file.Dir() + "/moves.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string why;
  EXPECT_FALSE(moverecord::Append(fifo, Sample(90), &why));  // a blocking open never returns
  EXPECT_EQ(why, "keine regul\xE4re Datei");
  ::unlink(fifo.c_str());
}
#endif

}  // namespace
}  // namespace motiontest
