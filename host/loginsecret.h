#pragma once
// Recognises the text a client logged in with, so that it is never written to the log,
// without keeping the text itself: only a SHA-256 HMAC of it under a random key of this run.
#include <QByteArray>
#include <string_view>

class LoginSecret {
 public:
  LoginSecret();
  void Remember(std::string_view text);  // the text of a successful login
  bool Is(std::string_view text) const;  // false until a login was remembered

 private:
  QByteArray Mac(std::string_view text) const;

  QByteArray key_;
  QByteArray mac_;  // empty until Remember
  std::size_t length_ = 0;
};
