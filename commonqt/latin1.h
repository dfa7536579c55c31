#pragma once
// The programs keep their texts as 8-bit bytes; widgets show them as Latin-1.
#include <QString>
#include <string>
#include <string_view>

inline QString Latin1(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// The other way: a widget's or Qt's text as the 8-bit bytes the programs keep.
inline std::string Latin1Bytes(const QString& text) { return text.toLatin1().toStdString(); }
