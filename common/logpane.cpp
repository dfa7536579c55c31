#include "logpane.h"

#include <QDateTime>
#include <cstdio>

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void LogPane::WriteLn(const QByteArray& text) {
  while (lines_.size() >= kMaxLines) lines_.removeFirst();
  lines_.append(QString::fromLatin1(text));
  setPlainText(lines_.join(QLatin1Char('\n')));
  moveCursor(QTextCursor::End);
  if (echo_) {
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1();
    std::fprintf(stderr, "%s %s\n", stamp.constData(), text.constData());
  }
}

void LogPane::ClrScr() {
  lines_.clear();
  clear();
}

QStringList LogPane::Lines() const { return lines_; }
