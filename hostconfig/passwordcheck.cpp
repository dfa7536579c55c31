#include "passwordcheck.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include "inttext.h"

namespace {

// PBKDF2's HMAC pads its key with zeros to 64 bytes and hashes a longer one, so the
// password itself as the key also takes the password followed by NUL bytes, and for a
// password longer than 64 bytes its raw SHA-256. kScheme keys it with the password's
// SHA-256 instead (32 bytes: no two attempts share a key); kPasswordKeyScheme, the form
// written before, keys it with the password and is still read.
constexpr std::string_view kScheme = "pbkdf2-sha256-hashkey";
constexpr std::string_view kPasswordKeyScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;

QByteArray Bytes(std::string_view s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string ToStd(const QByteArray& b) { return std::string(b.constData(), b.size()); }

std::string Sha256(std::string_view s) {
  QByteArray input = Bytes(s);
  std::string digest = ToStd(QCryptographicHash::hash(input, QCryptographicHash::Sha256));
  WipeSecret(input);
  return digest;
}

std::string Pbkdf2(std::string_view password, const std::string& salt, int iterations) {
  QByteArray input = Bytes(password);
  std::string digest = ToStd(QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256, input, Bytes(salt), iterations, kDigestBytes));
  WipeSecret(input);
  return digest;
}

// What an attempt against a digest of kPasswordKeyScheme must be besides matching: free of
// control bytes. A password is typed at the prompt, which takes none, while every other
// text that shares its HMAC key has one (the NUL bytes of the padding) or almost surely
// does (a raw SHA-256: all 32 bytes printable in about 1.4 % of digests).
bool TypedText(std::string_view attempt) {
  for (char c : attempt)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// PBKDF2 keyed with the password's SHA-256, which is wiped after use like the password.
std::string HashKeyedPbkdf2(std::string_view password, const std::string& salt, int iterations) {
  std::string key = Sha256(password);
  std::string digest = Pbkdf2(key, salt, iterations);
  WipeSecret(key);
  return digest;
}

// Every byte is looked at whatever differs, so the time says nothing about where.
bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;  // both are fixed-length digests here
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string FromBase64(std::string_view s) {
  auto result = QByteArray::fromBase64Encoding(Bytes(s), QByteArray::AbortOnBase64DecodingErrors);
  return result ? ToStd(*result) : std::string();
}

}  // namespace

PasswordCheck::PasswordCheck() : hash_(Sha256("")) {}

PasswordCheck PasswordCheck::Plain(std::string password) {
  PasswordCheck p;
  p.hash_ = Sha256(password);
  WipeSecret(password);  // our own copy: clear it as well
  return p;
}

PasswordCheck PasswordCheck::FromStored(std::string_view stored) {
  PasswordCheck p;
  p.valid_ = false;
  p.digest_ = true;
  p.hash_.clear();
  QList<QByteArray> parts = Bytes(stored).split('$');
  if (parts.size() != 4) return p;
  if (parts[0] == Bytes(kPasswordKeyScheme))
    p.passwordKey_ = true;
  else if (parts[0] != Bytes(kScheme))
    return p;
  IntText iterations = ReadIntText(std::string_view(parts[1].constData(), parts[1].size()));
  std::string salt = FromBase64(std::string_view(parts[2].constData(), parts[2].size()));
  std::string hash = FromBase64(std::string_view(parts[3].constData(), parts[3].size()));
  if (!iterations.valid || iterations.value < 1 || iterations.value > kMaxIterations ||
      salt.size() != kSaltBytes || hash.size() != kDigestBytes)
    return p;
  p.valid_ = true;
  p.iterations_ = iterations.value;
  p.salt_ = std::move(salt);
  p.hash_ = std::move(hash);
  return p;
}

PasswordCheck PasswordCheck::Remember(std::string_view password, int iterations) {
  PasswordCheck p;
  p.digest_ = true;
  p.iterations_ = iterations < 1 ? 1 : iterations;
  quint32 words[kSaltBytes / sizeof(quint32)];
  QRandomGenerator::system()->fillRange(words);
  p.salt_.assign(reinterpret_cast<const char*>(words), kSaltBytes);
  p.hash_ = HashKeyedPbkdf2(password, p.salt_, p.iterations_);
  return p;
}

std::string PasswordCheck::Stored() const {
  if (!digest_ || !valid_) return {};
  return std::string(passwordKey_ ? kPasswordKeyScheme : kScheme) + "$" + std::to_string(iterations_) + "$" +
         ToStd(Bytes(salt_).toBase64()) + "$" + ToStd(Bytes(hash_).toBase64());
}

bool PasswordCheck::Matches(std::string_view attempt) const {
  if (!valid_) return false;
  if (digest_ && passwordKey_)
    return ConstantTimeEqual(Pbkdf2(attempt, salt_, iterations_), hash_) && TypedText(attempt);
  if (digest_) return ConstantTimeEqual(HashKeyedPbkdf2(attempt, salt_, iterations_), hash_);
  return ConstantTimeEqual(Sha256(attempt), hash_);
}
