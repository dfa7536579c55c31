#pragma once
// The read-only log of both windows: keeps the newest 25 lines.
#include <QPlainTextEdit>
#include <QStringList>

class LogPane : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 25;

  explicit LogPane(QWidget* parent = nullptr);

  // Appends one line (8-bit text, shown as Latin-1), dropping the oldest beyond 25.
  void WriteLn(const QByteArray& text);
  void WriteLn(const std::string& text) { WriteLn(QByteArray::fromStdString(text)); }
  void WriteLn(const char* text) { WriteLn(QByteArray(text)); }
  void ClrScr();

  // The lines as written; the pane shows them within a few tens of milliseconds.
  QStringList Lines() const;

  // Also print each line with a time stamp on standard error (for a host without a screen).
  void SetEchoToStderr(bool on) { echo_ = on; }

 private:
  void Refresh();  // shows lines_

  QStringList lines_;
  bool echo_ = false;
  bool refreshPending_ = false;
};
