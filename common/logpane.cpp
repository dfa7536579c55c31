#include "logpane.h"

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// How long the shown text may lag behind Lines(): a burst of lines costs one layout of
// the pane instead of one per line, which would otherwise dominate a command's round trip.
constexpr int kRefreshDelayMs = 30;

// Local time as 2026-12-22T03:19:21.931.
void PrintStamped(const QByteArray& text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::fprintf(stderr, "%s.%03d %s\n", stamp, int(millis), text.constData());
}

}  // namespace

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);
}

void LogPane::WriteLn(const QByteArray& text) {
  while (lines_.size() >= kMaxLines) lines_.removeFirst();
  lines_.append(QString::fromLatin1(text));
  if (!refreshPending_) {
    refreshPending_ = true;
    QTimer::singleShot(kRefreshDelayMs, this, &LogPane::Refresh);
  }
  if (echo_) PrintStamped(text);
}

void LogPane::ClrScr() {
  lines_.clear();
  clear();
}

QStringList LogPane::Lines() const { return lines_; }

void LogPane::Refresh() {
  refreshPending_ = false;
  setPlainText(lines_.join(QLatin1Char('\n')));
  moveCursor(QTextCursor::End);
}
