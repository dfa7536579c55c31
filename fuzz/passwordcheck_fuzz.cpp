// The host's password check: an attempt is accepted exactly when it is the password, for a
// plain value, a remembered digest (also once stored and read back) and a digest of the
// older form keyed with the password itself (for a typed password, as the prompt gives). The first byte splits the input into password and
// attempt; the whole input is also read as a stored digest.
#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "passwordcheck.h"

namespace {

bool Typed(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// "pbkdf2-sha256$1$<salt>$<digest>" as the host wrote it before: keyed with the password.
std::string OlderForm(const std::string& password) {
  const QByteArray salt(16, '\x5A');
  const QByteArray digest = QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256, QByteArray(password.data(), qsizetype(password.size())), salt, 1, 32);
  return "pbkdf2-sha256$1$" + salt.toBase64().toStdString() + "$" + digest.toBase64().toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const PasswordCheck read = PasswordCheck::FromStored(input);
  if (read.IsValid()) FUZZ_CHECK(PasswordCheck::FromStored(read.Stored()).IsValid());
  if (size < 1) return 0;
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::string password = input.substr(1, split);
  const std::string attempt = input.substr(1 + split);
  const bool same = attempt == password;

  FUZZ_CHECK(PasswordCheck::Plain(password).Matches(attempt) == same);
  const PasswordCheck fresh = PasswordCheck::Remember(password, 1);
  FUZZ_CHECK(fresh.Matches(password));
  FUZZ_CHECK(fresh.Matches(attempt) == same);
  const PasswordCheck stored = PasswordCheck::FromStored(fresh.Stored());
  FUZZ_CHECK(stored.IsValid() && stored.Matches(attempt) == same);
  // The older digests came from the prompt: typed passwords. Of one up to 64 bytes, the
  // HMAC key's stand-ins (the password with NUL bytes after it) all hold a control byte;
  // a longer one's stand-in is its raw SHA-256, refused unless all its bytes are printable
  // (about 1.4 % of them), which is why the host writes the newer form.
  if (!Typed(password) || password.size() > 64) return 0;
  const PasswordCheck older = PasswordCheck::FromStored(OlderForm(password));
  FUZZ_CHECK(older.IsValid() && older.Matches(password));
  if (older.Matches(attempt)) FUZZ_CHECK(same);
  return 0;
}
