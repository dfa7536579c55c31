#pragma once
// The programs keep their texts as 8-bit bytes; widgets show them as Latin-1.
#include <QString>
#include <string_view>

inline QString Latin1(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
