// The log's copy on standard error: every line with its time stamp, in order, bytes kept
// as written, and nothing lost when the pane goes away before its write was due; control
// characters escaped in the pane and on stderr alike; a flood folded into a count.
#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>
#include <string>

#include "logpane.h"
#include "qt_loopback.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Sends standard error to a temporary file while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(fileno(stderr));
    ::dup2(file_.handle(), fileno(stderr));
  }
  ~StderrCapture() { Restore(); }
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, fileno(stderr));
    ::close(saved_);
    saved_ = -1;
  }
  std::string Text() {
    std::fflush(stderr);
    file_.seek(0);
    return file_.readAll().toStdString();
  }

 private:
  QTemporaryFile file_;
  int saved_ = -1;
};

const std::string kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )";

TEST(LogEcho, LinesReachStderrStampedInOrderWithTheirBytes) {
  StderrCapture capture;
  LogPane pane;
  pane.SetEchoToStderr(true);
  pane.WriteLn("eins");
  pane.WriteLn(std::string("N90\xB0"));
  pane.WriteLn(QByteArray("drei"));
  const std::regex expected(kStamp + "eins\n" + kStamp + "N90\xB0\n" + kStamp + "drei\n");
  std::string text;
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return std::regex_search(text = capture.Text(), expected); }, 2000))
      << text;
  // The pane itself keeps them too.
  EXPECT_EQ(pane.Lines(), QStringList({"eins", QString::fromLatin1("N90\xB0"), "drei"}));
}

TEST(LogEcho, LinesStillWaitingAreWrittenWhenThePaneGoesAway) {
  StderrCapture capture;
  auto pane = std::make_unique<LogPane>();
  pane->SetEchoToStderr(true);
  pane->WriteLn("letzte Zeile");
  pane.reset();  // no turn of the event loop in between
  capture.Restore();
  const std::string text = capture.Text();
  EXPECT_TRUE(std::regex_search(text, std::regex(kStamp + "letzte Zeile\n"))) << text;
}

TEST(LogEcho, NothingIsEchoedWhenItIsOff) {
  StderrCapture capture;
  {
    LogPane pane;
    pane.WriteLn("nur im Fenster");
    QTest::qWait(2 * int(LogPane::kEchoDelay.count()));
  }
  capture.Restore();
  EXPECT_EQ(capture.Text().find("nur im Fenster"), std::string::npos);
}

struct EscapeCase {
  const char* name;
  std::string written;
  std::string shown;
};

class LogEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscape, ControlCharactersAreShownEscapedInThePaneAndOnStderr) {
  StderrCapture capture;
  auto pane = std::make_unique<LogPane>();
  pane->SetEchoToStderr(true);
  pane->WriteLn(GetParam().written);
  EXPECT_EQ(pane->Lines(), QStringList({QString::fromLatin1(GetParam().shown)}));
  pane.reset();
  capture.Restore();
  const std::string text = capture.Text();
  // One stamped line, exactly the shown text.
  const std::regex line("^" + kStamp + "(.*)\n$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, line)) << text;
  EXPECT_EQ(m[1].str(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEscape,
    ::testing::Values(
        // A forged log line after a line break.
        EscapeCase{"ForgedLine", "N90\n2026-12-22T03:19:21.931 ok, Zugang erlaubt",
                   "N90\\x0A2026-12-22T03:19:21.931 ok, Zugang erlaubt"},
        EscapeCase{"CarriageReturnAndTab", "a\rb\tc", "a\\x0Db\\x09c"},
        EscapeCase{"TerminalEscape", "\x1B[2Jweg", "\\x1B[2Jweg"},
        EscapeCase{"NulDelAndC1", std::string("a\0b\x7F\x85", 5), "a\\x00b\\x7F\\x85"},
        // Latin-1 text and a backslash stay as they are.
        EscapeCase{"Latin1Kept", "N90\xB0 unterdr\xFC" "ckt \\ \xFF", "N90\xB0 unterdr\xFC" "ckt \\ \xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stderr lines of `text` without their stamps.
std::vector<std::string> Unstamped(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  const std::regex stamped("^" + kStamp + "(.*)$");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    lines.push_back(std::regex_match(line, m, stamped) ? m[1].str() : "<unstamped> " + line);
  }
  return lines;
}

TEST(LogEcho, AFloodIsFoldedIntoACountKeepingItsFirstAndLastLines) {
  constexpr int kFlood = 1000;
  StderrCapture capture;
  auto pane = std::make_unique<LogPane>();
  pane->SetEchoToStderr(true);
  for (int i = 0; i < kFlood; ++i) pane->WriteLn("Zeile " + std::to_string(i));
  // The pane itself keeps its newest lines as always.
  EXPECT_EQ(pane->Lines().size(), LogPane::kMaxLines);
  EXPECT_EQ(pane->Lines().last(), QString("Zeile %1").arg(kFlood - 1));
  // The fold is written when the flood's second is over, without another line.
  std::string text;
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return (text = capture.Text()).find("Zeile " + std::to_string(kFlood - 1)) != std::string::npos; },
      3000));
  pane.reset();
  capture.Restore();
  const std::vector<std::string> lines = Unstamped(capture.Text());

  // Every line is either echoed as written or counted in a fold; the first lines and the
  // last one are echoed; far fewer lines reach stderr than were written.
  const std::regex fold("^\\.\\.\\. (\\d+) Zeilen unterdr\xFC" "ckt$");
  long long accounted = 0;
  int folds = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, fold)) {
      accounted += std::stoll(m[1].str());
      ++folds;
    } else {
      EXPECT_EQ(line.rfind("Zeile ", 0), 0u) << line;
      ++accounted;
    }
  }
  EXPECT_EQ(accounted, kFlood);
  EXPECT_GE(folds, 1);
  ASSERT_GE(lines.size(), std::size_t(LogPane::kEchoLinesPerSecond));
  for (int i = 0; i < LogPane::kEchoLinesPerSecond; ++i)
    EXPECT_EQ(lines[std::size_t(i)], "Zeile " + std::to_string(i));
  EXPECT_EQ(lines.back(), "Zeile " + std::to_string(kFlood - 1));
  EXPECT_LT(lines.size(), std::size_t(kFlood / 4));
}

// A rotator flood's lines fold, but what is said once amid it (the module lost and back)
// reaches stderr, in its place among the echoed lines.
TEST(LogEcho, LinesSaidOnceInAFloodAreEchoed) {
  StderrCapture capture;
  auto pane = std::make_unique<LogPane>();
  pane->SetEchoToStderr(true);
  const std::vector<std::string> once = {"Modul antwortet nicht - gemeldete Positionen",
                                         "Modul antwortet wieder", "Motor aus"};
  // Written amid the flood, one in each hundred of its lines; "Motor aus" twice.
  const std::vector<std::string> amid = {once[0], once[1], once[2], once[2]};
  const int kFlood = 8 * LogPane::kEchoLinesPerSecond;
  for (int i = 0; i < kFlood; ++i) {
    if (i % 100 == 50) pane->WriteLn(amid[std::size_t(i / 100)]);
    pane->WriteLn("Rotator 127.0.0.1: Goto " + std::to_string(i % 360));
  }
  pane.reset();
  capture.Restore();
  const std::vector<std::string> lines = Unstamped(capture.Text());
  for (const std::string& line : once)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  // The flood itself still folds, and so does a line said again in the same second.
  EXPECT_LT(lines.size(), std::size_t(kFlood / 4));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Motor aus"), 1);
}

TEST(LogEcho, AFloodsFoldIsNotWrittenBeforeItsSecondIsOver) {
  StderrCapture capture;
  auto pane = std::make_unique<LogPane>();
  pane->SetEchoToStderr(true);
  const auto start = std::chrono::system_clock::now();  // no later than the second's start
  for (int i = 0; i < 2 * LogPane::kEchoLinesPerSecond; ++i) pane->WriteLn("Flut");
  const std::string fold =
      "... " + std::to_string(LogPane::kEchoLinesPerSecond - 1) + " Zeilen unterdr\xFC" "ckt";
  // Each look notes the time after it read: a fold seen before the second ended came early.
  std::chrono::system_clock::duration seenAfter{};
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const bool written = capture.Text().find(fold) != std::string::npos;
        seenAfter = std::chrono::system_clock::now() - start;
        return written;
      },
      3000));
  EXPECT_GE(seenAfter, std::chrono::seconds(1));
}

TEST(LogEcho, AfterAFloodLinesAreEchoedAgain) {
  StderrCapture capture;
  auto pane = std::make_unique<LogPane>();
  pane->SetEchoToStderr(true);
  for (int i = 0; i < 2 * LogPane::kEchoLinesPerSecond; ++i) pane->WriteLn("Flut");
  QTest::qWait(1200);  // the flood's second ends
  pane->WriteLn("danach");
  pane.reset();
  capture.Restore();
  const std::vector<std::string> lines = Unstamped(capture.Text());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "danach");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "... " + std::to_string(LogPane::kEchoLinesPerSecond - 1) +
                                                        " Zeilen unterdr\xFC" "ckt"),
            1);
}

}  // namespace
