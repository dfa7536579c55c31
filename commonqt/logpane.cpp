#include "logpane.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "latin1.h"

namespace {

// How long the shown text may lag behind Lines(): a burst of lines costs one layout of
// the pane instead of one per line, which would otherwise dominate a command's round trip.
constexpr int kRefreshDelayMs = 30;

// Pending echo beyond this is written at once, whatever the time.
constexpr std::size_t kEchoPendingLimit = 16 * 1024;

// C0 controls, DEL and the C1 controls of Latin-1.
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || (b >= 0x7F && b < 0xA0);
}

constexpr std::chrono::seconds kFloodSecond{1};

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
  floodTimer_.setSingleShot(true);
  // A coarse timer may fire 5 % early, before the flood's second is over.
  floodTimer_.setTimerType(Qt::PreciseTimer);
  connect(&floodTimer_, &QTimer::timeout, this, [this] {
    EndFloodSecond();
    FlushEcho();
  });
}

LogPane::~LogPane() {
  EndFloodSecond();
  FlushEcho();
}

void LogPane::WriteLn(std::string_view text) {
  Store(text);
  if (!refreshTimer_.isActive()) refreshTimer_.start();
  if (echo_) Echo(Line(count_ - 1));
  if (lineObserver_) lineObserver_(Line(count_ - 1));
}

void LogPane::Store(std::string_view text) {
  std::string* line;
  if (count_ < kMaxLines) {
    line = &lines_[(first_ + count_++) % kMaxLines];
  } else {
    line = &lines_[first_];  // the oldest line's storage takes the newest
    first_ = (first_ + 1) % kMaxLines;
  }
  if (std::none_of(text.begin(), text.end(), IsControl)) {
    line->assign(text);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  line->clear();
  for (const char c : text) {
    if (!IsControl(c)) {
      *line += c;
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    const char escaped[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
    line->append(escaped, sizeof escaped);
  }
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
void LogPane::AppendStamp(std::chrono::system_clock::time_point now, std::string& to) {
  using namespace std::chrono;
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
  const char fraction[5] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10),
                            char('0' + millis % 10), ' '};
  to.append(stampPrefix_).append(fraction, sizeof fraction);
}

void LogPane::Echo(std::string_view text) {
  const auto now = std::chrono::system_clock::now();
  if (now - floodSecondStart_ >= kFloodSecond || now < floodSecondStart_) {
    EndFloodSecond();
    floodSecondStart_ = now;
    echoedThisSecond_ = 0;
    kindCount_ = 0;
    firstOfKindEchoed_ = 0;
  }
  const bool firstOfKind = FirstOfItsKind(text);
  if (echoedThisSecond_ >= kEchoLinesPerSecond &&
      !(firstOfKind && firstOfKindEchoed_ < kEchoLinesPerSecond)) {
    // A flood: only the newest line is kept, to be written after the count.
    if (suppressed_++ == 0)
      floodTimer_.start(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                floodSecondStart_ + kFloodSecond - now)
                                .count()) +
                        1);
    lastSuppressed_.clear();
    AppendStamp(now, lastSuppressed_);
    lastSuppressed_.append(text) += '\n';
    return;
  }
  if (echoedThisSecond_ >= kEchoLinesPerSecond)
    ++firstOfKindEchoed_;  // said once (module lost, a write failure): never folded away
  else
    ++echoedThisSecond_;
  if (echoPending_.empty()) {
    echoPendingSince_ = now;
    // Left running after an early flush: it then fires once with nothing to do.
    if (!echoTimer_.isActive()) echoTimer_.start();
  }
  AppendStamp(now, echoPending_);
  echoPending_.append(text) += '\n';
  if (echoPending_.size() >= kEchoPendingLimit || now - echoPendingSince_ >= kEchoDelay)
    FlushEcho();
}

bool LogPane::FirstOfItsKind(std::string_view text) {
  // FNV-1a over the text with each run of digits taken as one '0'.
  std::uint64_t hash = 14695981039346656037ull;
  bool inDigits = false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && inDigits) continue;
    inDigits = digit;
    hash = (hash ^ static_cast<unsigned char>(digit ? '0' : c)) * 1099511628211ull;
  }
  for (int i = 0; i < kindCount_; ++i)
    if (kindsThisSecond_[std::size_t(i)] == hash) return false;
  // Past as many kinds as the table holds, a second's further kinds count as seen.
  if (kindCount_ == int(kindsThisSecond_.size())) return false;
  kindsThisSecond_[std::size_t(kindCount_++)] = hash;
  return true;
}

void LogPane::EndFloodSecond() {
  if (suppressed_ == 0) return;
  floodTimer_.stop();
  if (suppressed_ > 1) {
    // Stamped like the flood's last line, which follows it.
    echoPending_.append(lastSuppressed_, 0, lastSuppressed_.find(' ') + 1);
    echoPending_.append("... " + std::to_string(suppressed_ - 1) + " Zeilen unterdr\xFC" "ckt\n");
  }
  echoPending_ += lastSuppressed_;
  suppressed_ = 0;
  lastSuppressed_.clear();
  if (!echoTimer_.isActive()) echoTimer_.start();
}

void LogPane::FlushEcho() {
  if (echoPending_.empty()) return;
  std::fwrite(echoPending_.data(), 1, echoPending_.size(), stderr);
  std::fflush(stderr);
  echoPending_.clear();  // keeps its capacity for the next turn
}
