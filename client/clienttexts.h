#pragma once
// Texts and number forms that the client window's files share. The client speaks the
// protocol from its own side and shares no code with the host: these are its own copies
// of the texts it sends and expects.
#include <QByteArray>

namespace clienttexts {

inline const QByteArray kSendChanges = "SendChanges";
inline const QByteArray kNoChanges = "NoChanges";
inline constexpr int kMaxMessage = 255;  // a read keeps at most this many characters
inline constexpr char kDegree = '\xB0';

inline QByteArray Decimal(int value) { return QByteArray::number(value); }

}  // namespace clienttexts
