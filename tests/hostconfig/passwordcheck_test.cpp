/*
 * Checks how a password is compared in the forms it can take: a digest made from typed text, a
 * digest loaded from its stored text, and a plain value. Digests are passed through Stored() and
 * FromStored() to show that both sides accept the same password and nothing close to it. Two
 * stored forms are covered, "pbkdf2-sha256-hashkey" for new digests and the older "pbkdf2-sha256",
 * which can still be loaded. Text that fits neither form must give an object that matches nothing.
 * The tests share no state and need no file.
 */
#include "passwordcheck.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <vector>

namespace {

constexpr int kFewRounds = 1000;  // keeps the tests quick; the host uses the slow default

TEST(PasswordCheckTest, RememberedDigestMatchesOnlyTheExactPassword) {
  PasswordCheck check = PasswordCheck::Remember("Geheim 1", kFewRounds);
  ASSERT_TRUE(check.IsValid());
  EXPECT_TRUE(check.IsDigest());
  EXPECT_TRUE(check.Matches("Geheim 1"));
  // Near misses: other case, a part of it, a blank at either end, nothing at all and one character
  // more.
  for (const char* wrong : {"geheim 1", "Geheim", "Geheim 1 ", " Geheim 1", "", "Geheim 12"})
    EXPECT_FALSE(check.Matches(wrong)) << wrong;
}

TEST(PasswordCheckTest, StoredFormRoundTripsAndHidesThePassword) {
  PasswordCheck first = PasswordCheck::Remember("geheim", kFewRounds);
  // The same password again, to show that two digests of it can't be recognised as equal from
  // their text.
  PasswordCheck second = PasswordCheck::Remember("geheim", kFewRounds);
  const std::string stored = first.Stored();
  EXPECT_EQ(stored.rfind("pbkdf2-sha256-hashkey$1000$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("geheim"), std::string::npos);
  EXPECT_NE(stored, second.Stored());  // a fresh salt each time

  PasswordCheck loaded = PasswordCheck::FromStored(stored);
  ASSERT_TRUE(loaded.IsValid());
  EXPECT_TRUE(loaded.Matches("geheim"));
  EXPECT_FALSE(loaded.Matches("geheiM"));
  // Loading and storing again keeps the text byte for byte, without a new salt.
  EXPECT_EQ(loaded.Stored(), stored);
}

// Returns the raw 32 bytes, not hex. The size is passed along explicitly in both directions
// because the text and the hash may contain NUL bytes.
std::string Sha256Of(const std::string& text) {
  const QByteArray d = QCryptographicHash::hash(QByteArray(text.data(), qsizetype(text.size())),
                                                QCryptographicHash::Sha256);
  return std::string(d.constData(), std::size_t(d.size()));
}

// HMAC pads a short key with zeros and hashes a long one: the password followed by NUL
// bytes, or a long password's raw SHA-256, must not pass for it.
TEST(PasswordCheckTest, OnlyThePasswordItselfMatchesNotItsHmacKeyStandIns) {
  // Longer than the 64-byte block of SHA-256, so HMAC would replace it by its hash; the short
  // password takes the other path and is padded.
  const std::string longPassword(70, 'x');
  for (const std::string& password : {std::string("geheim"), longPassword}) {
    // One NUL, then enough to fill the block, then the hash. For the 6 letters of geheim that is
    // 64 - 6 = 58 NULs; for 70 characters it is again 58, up to the second block.
    std::vector<std::string> standIns = {password + std::string(1, '\0'),
                                         password + std::string(64 - password.size() % 64, '\0'),
                                         Sha256Of(password)};
    PasswordCheck fresh = PasswordCheck::Remember(password, kFewRounds);
    PasswordCheck loaded = PasswordCheck::FromStored(fresh.Stored());
    for (const PasswordCheck* check : {&fresh, &loaded}) {
      EXPECT_TRUE(check->Matches(password));
      for (const std::string& standIn : standIns)
        EXPECT_FALSE(check->Matches(standIn)) << password.size() << "/" << standIn.size();
    }
  }
}

// A digest made elsewhere with the same algorithm (salt bytes 0..15, 1000 rounds).
TEST(PasswordCheckTest, DigestIsPbkdf2HmacSha256) {
  PasswordCheck known = PasswordCheck::FromStored(
      "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=");
  ASSERT_TRUE(known.IsValid());
  EXPECT_TRUE(known.Matches("geheim"));
  EXPECT_FALSE(known.Matches("geheim2"));
  // Loading doesn't convert an older digest to the newer form.
  EXPECT_EQ(known.Stored().rfind("pbkdf2-sha256$1000$", 0), 0u);  // kept in the form it came
}

// The older form, keyed with the password itself, keeps working for the typed password
// and refuses the NUL-padded stand-ins its key shares.
TEST(PasswordCheckTest, OlderDigestRefusesNulPaddedStandIns) {
  PasswordCheck known = PasswordCheck::FromStored(
      "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=");
  // 58 NULs bring the 6 letters to exactly 64 bytes. The strings are built with a count because a
  // literal would end at its first NUL.
  for (std::size_t nuls : {1u, 2u, 58u})
    EXPECT_FALSE(known.Matches("geheim" + std::string(nuls, '\0'))) << nuls;
}

class MalformedStoredTest : public ::testing::TestWithParam<const char*> {};

// An invalid check refuses even the empty password, unlike a default-constructed one. A damaged
// entry therefore never acts as "no password".
TEST_P(MalformedStoredTest, IsInvalidAndMatchesNothing) {
  PasswordCheck check = PasswordCheck::FromStored(GetParam());
  EXPECT_FALSE(check.IsValid());
  EXPECT_FALSE(check.Matches(""));
  EXPECT_FALSE(check.Matches("geheim"));
  EXPECT_EQ(check.Stored(), "");
}

// Most rows spoil one part of a well-formed digest: the algorithm's name, the round count (0, far
// too high, not a number), the length of salt or hash, a $ too many, a character outside Base64.
INSTANTIATE_TEST_SUITE_P(
    Forms, MalformedStoredTest,
    ::testing::Values(
        "", "geheim", "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==",
        "pbkdf2-sha1$1000$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=",
        "pbkdf2-sha256$0$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=",
        "pbkdf2-sha256$99999999$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=",
        "pbkdf2-sha256$1k$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=",
        "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0O$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=",
        "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10=",
        "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU=$",
        "pbkdf2-sha256$1000$AAEC!wQFBgcICQoLDA0ODw==$FwXBfp+hvTz6Asso4yGatOwABIC/GljHkKecp10IifU="));

// The comparison works on bytes, so \xB0, which is not valid UTF-8 on its own, has to match as it
// stands. Stored() is empty for a plain value, so the text can't get into a file that way.
TEST(PasswordCheckTest, PlainValueMatchesExactly) {
  PasswordCheck plain = PasswordCheck::Plain("abc\xB0");
  EXPECT_FALSE(plain.IsDigest());
  EXPECT_EQ(plain.Stored(), "");
  EXPECT_TRUE(plain.Matches("abc\xB0"));
  EXPECT_FALSE(plain.Matches("abc"));
  EXPECT_FALSE(plain.Matches("ABC\xB0"));
}

// A default-constructed check and a plain empty one behave alike. The asterisk has no special
// meaning at this level.
TEST(PasswordCheckTest, EmptyPasswordMatchesOnlyEmptyText) {
  for (const PasswordCheck& empty : {PasswordCheck(), PasswordCheck::Plain("")}) {
    EXPECT_TRUE(empty.Matches(""));
    EXPECT_FALSE(empty.Matches(" "));
    EXPECT_FALSE(empty.Matches("*"));
  }
}

}  // namespace
