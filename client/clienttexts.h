#pragma once
// Texts and number forms that the client window's files share.
#include <QByteArray>

namespace clienttexts {

inline const QByteArray kLoginOk = "ok, Zugang erlaubt";
inline constexpr int kMaxMessage = 255;  // a read keeps at most this many characters
inline constexpr char kDegree = '\xB0';

inline QByteArray Decimal(int value) { return QByteArray::number(value); }

}  // namespace clienttexts
