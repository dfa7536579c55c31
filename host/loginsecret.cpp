/*
 * Tells a repeated login text by its length, then its keyed hash, against the latest Remember.
 */
#include "loginsecret.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

LoginSecret::LoginSecret() : key_(32, '\0') {
  // Filled as eight 32-bit words, so the key length must stay a multiple of four.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key_.data()),
                                        key_.size() / qsizetype(sizeof(quint32)));
}

QByteArray LoginSecret::Mac(std::string_view text) const {
  // fromRawData borrows the bytes uncopied; hashing ends before the view can expire.
  return QMessageAuthenticationCode::hash(
      QByteArray::fromRawData(text.data(), qsizetype(text.size())), key_,
      QCryptographicHash::Sha256);
}

void LoginSecret::Remember(std::string_view text) {
  mac_ = Mac(text);
  length_ = text.size();
}

bool LoginSecret::Is(std::string_view text) const {
  // Most commands differ in length from it and cost no hash.
  return !mac_.isEmpty() && text.size() == length_ && Mac(text) == mac_;
}
