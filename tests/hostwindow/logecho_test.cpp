// The log's copy on standard error: every line with its time stamp, in order, bytes kept
// as written, and nothing lost when the pane goes away before its write was due.
#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <memory>
#include <regex>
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

}  // namespace
