#pragma once
// The host's password: either a plain value from the file or a salted PBKDF2-HMAC-SHA256
// digest of one entered at the prompt. Never holds the entered password itself; a plain
// value is kept only as its SHA-256, so that every comparison is of two fixed-length
// digests and takes the same time whatever the attempt's content.
#include <cstddef>
#include <string>
#include <string_view>

// Overwrites a copy of a secret (a std::string or QByteArray) with zeros before its memory
// is given back; the writes are volatile, so the compiler cannot drop them.
template <class Bytes>
void WipeSecret(Bytes& bytes) {
  volatile char* p = bytes.data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(bytes.size()); ++i) p[i] = 0;
}

class PasswordCheck {
 public:
  static constexpr int kDefaultIterations = 200000;
  // Stored forms with more iterations than this are refused (each attempt would stall).
  static constexpr int kMaxIterations = 10000000;

  PasswordCheck();  // the empty password
  static PasswordCheck Plain(std::string password);
  // From the stored form written by Stored(): "pbkdf2-sha256-hashkey$iterations$salt$digest",
  // salt and digest in base64, the digest keyed with the password's SHA-256; the older
  // "pbkdf2-sha256$..." (keyed with the password) is read too. A malformed text gives
  // IsValid() false, which matches nothing.
  static PasswordCheck FromStored(std::string_view stored);
  // A new random 16-byte salt and a 32-byte digest of `password` with `iterations` rounds
  // (tests pass fewer); Stored() gives the text to keep.
  static PasswordCheck Remember(std::string_view password, int iterations = kDefaultIterations);

  bool IsValid() const { return valid_; }
  bool IsDigest() const { return digest_; }
  std::string Stored() const;                     // digest form only, else ""
  bool Matches(std::string_view attempt) const;   // constant time in the attempt's content

 private:
  bool valid_ = true;
  bool digest_ = false;
  bool passwordKey_ = false;  // a digest of the older form, keyed with the password itself
  std::string salt_;
  std::string hash_;  // SHA-256 of the plain password, or the PBKDF2 digest
  int iterations_ = 0;
};
