#pragma once
// The host's password: either a plain value from the file or a salted PBKDF2-HMAC-SHA256
// digest of one entered at the prompt. Never holds the entered password itself.
#include <string>
#include <string_view>

class PasswordCheck {
 public:
  PasswordCheck();  // the empty password
  static PasswordCheck Plain(std::string password);
  // From the stored form written by Remember(); nullopt-like invalid -> IsValid() false.
  static PasswordCheck FromStored(std::string_view stored);
  // A new random salt and a digest of `password`; Stored() gives the text to keep.
  static PasswordCheck Remember(std::string_view password);

  bool IsValid() const { return valid_; }
  std::string Stored() const;                     // digest form only
  bool Matches(std::string_view attempt) const;   // constant time in the attempt's content

 private:
  bool valid_ = true;
  bool digest_ = false;
  std::string plain_;
  std::string salt_;
  std::string hash_;
  int iterations_ = 0;
};
