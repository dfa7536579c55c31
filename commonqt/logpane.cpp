#include "logpane.h"

#include <cstdio>
#include <ctime>

namespace {

// How long the shown text may lag behind Lines(): a burst of lines costs one layout of
// the pane instead of one per line, which would otherwise dominate a command's round trip.
constexpr int kRefreshDelayMs = 30;

// Pending echo beyond this is written at once, whatever the time.
constexpr std::size_t kEchoPendingLimit = 16 * 1024;

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(kRefreshDelayMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &LogPane::Refresh);
  echoTimer_.setSingleShot(true);
  echoTimer_.setInterval(int(kEchoDelay.count()));
  connect(&echoTimer_, &QTimer::timeout, this, &LogPane::FlushEcho);
}

LogPane::~LogPane() { FlushEcho(); }

void LogPane::WriteLn(std::string_view text) {
  if (count_ < kMaxLines) {
    lines_[(first_ + count_++) % kMaxLines].assign(text);
  } else {
    lines_[first_].assign(text);  // the oldest line's storage takes the newest
    first_ = (first_ + 1) % kMaxLines;
  }
  if (!refreshTimer_.isActive()) refreshTimer_.start();
  if (echo_) Echo(text);
}

void LogPane::ClrScr() {
  first_ = count_ = 0;
  clear();
}

QStringList LogPane::Lines() const {
  QStringList lines;
  lines.reserve(count_);
  for (int i = 0; i < count_; ++i) lines.append(Latin1(Line(i)));
  return lines;
}

void LogPane::Refresh() {
  QString text;
  for (int i = 0; i < count_; ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += Latin1(Line(i));
  }
  setPlainText(text);
  moveCursor(QTextCursor::End);
}

void LogPane::SetEchoToStderr(bool on) {
  if (!on) FlushEcho();
  echo_ = on;
}

// Each line as "2026-12-22T03:19:21.931 text", local time.
void LogPane::Echo(std::string_view text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto second = duration_cast<seconds>(now.time_since_epoch());
  if (second != stampSecond_) {
    // The calendar is looked up once a second, not once a line.
    stampSecond_ = second;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    std::strftime(stampPrefix_, sizeof stampPrefix_, "%Y-%m-%dT%H:%M:%S", &local);
  }
  int millis = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  if (millis < 0) millis += 1000;
  if (echoPending_.empty()) {
    echoPendingSince_ = now;
    // Left running after an early flush: it then fires once with nothing to do.
    if (!echoTimer_.isActive()) echoTimer_.start();
  }
  const char fraction[5] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10),
                            char('0' + millis % 10), ' '};
  echoPending_.append(stampPrefix_).append(fraction, sizeof fraction).append(text) += '\n';
  if (echoPending_.size() >= kEchoPendingLimit || now - echoPendingSince_ >= kEchoDelay)
    FlushEcho();
}

void LogPane::FlushEcho() {
  if (echoPending_.empty()) return;
  std::fwrite(echoPending_.data(), 1, echoPending_.size(), stderr);
  std::fflush(stderr);
  echoPending_.clear();  // keeps its capacity for the next turn
}
