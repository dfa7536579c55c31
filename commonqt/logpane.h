#pragma once
// The read-only log of both windows: keeps the newest 25 lines. Control characters in a
// line (a line break or an escape sequence from the network, say) are shown as \xHH, so
// that no text can pass for a line of its own or rewrite the terminal.
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class LogPane : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 25;
  // Longest time a line echoed to standard error waits for its write.
  static constexpr std::chrono::milliseconds kEchoDelay{50};
  // Lines echoed per second at most; the rest of a flood is folded into one line
  // "... N Zeilen unterdr\xFCckt" followed by the flood's last line. Only repeated lines
  // fold: a line unlike every other of its second (numbers aside: "Goto 90" is like
  // "Goto 91") is echoed whatever the flood, up to as many again a second.
  static constexpr int kEchoLinesPerSecond = 50;

  explicit LogPane(QWidget* parent = nullptr);
  // Writes out any echoed lines still waiting.
  ~LogPane() override;

  // Appends one line (8-bit text, shown as Latin-1), dropping the oldest beyond 25.
  // Costs no allocation once the pane has seen lines as long as this one.
  void WriteLn(std::string_view text);
  void WriteLn(const std::string& text) { WriteLn(std::string_view(text)); }
  void WriteLn(const QByteArray& text) {
    WriteLn(std::string_view(text.constData(), std::size_t(text.size())));
  }
  void WriteLn(const char* text) { WriteLn(std::string_view(text)); }
  void ClrScr();

  // The lines as written; the pane shows them within a few tens of milliseconds.
  QStringList Lines() const;

  // Also print each line with a time stamp on standard error (for a host without a
  // screen). Lines are gathered and written together within kEchoDelay: a write per line
  // would cost a system call inside every command's round trip. Beyond
  // kEchoLinesPerSecond in one second, lines are folded (see there).
  void SetEchoToStderr(bool on);
  // Also hands each line, as stored (control characters escaped), to `observer`.
  void SetLineObserver(std::function<void(std::string_view)> observer) {
    lineObserver_ = std::move(observer);
  }

 private:
  void Refresh();  // shows the stored lines
  void Store(std::string_view text);  // as the newest line, control characters escaped
  void Echo(std::string_view text);
  void AppendStamp(std::chrono::system_clock::time_point now, std::string& to);
  void EndFloodSecond();  // writes the fold of the second's suppressed lines, if any
  // Notes the kind of `text` for this second; true if no line of this second was of it.
  bool FirstOfItsKind(std::string_view text);
  void FlushEcho();
  const std::string& Line(int index) const { return lines_[(first_ + index) % kMaxLines]; }

  std::array<std::string, kMaxLines> lines_;  // a ring: first_ is the oldest of count_
  int first_ = 0;
  int count_ = 0;
  QTimer refreshTimer_;

  std::function<void(std::string_view)> lineObserver_;
  bool echo_ = false;
  QTimer echoTimer_;  // writes the gathered lines
  std::string echoPending_;
  std::chrono::system_clock::time_point echoPendingSince_;
  std::chrono::seconds stampSecond_{-1};
  char stampPrefix_[24] = {};  // local date and time of stampSecond_
  std::chrono::system_clock::time_point floodSecondStart_;
  int echoedThisSecond_ = 0;
  // Kinds of this second's lines, as hashes of the text with its numbers left out.
  std::array<std::uint64_t, 2 * kEchoLinesPerSecond> kindsThisSecond_{};
  int kindCount_ = 0;
  int firstOfKindEchoed_ = 0;  // lines echoed in a flood for being first of their kind
  long long suppressed_ = 0;       // lines of this second not echoed
  std::string lastSuppressed_;     // the newest of them, stamped
  QTimer floodTimer_;              // ends the second in which lines were suppressed
};
