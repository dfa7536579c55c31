// The remembered password in the real Windows Credential Manager (under wine in
// ./dev wintest), under an entry of the test's own that it removes again.
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <QUuid>

#include "passwordstore.h"
#include "passwordstore_testing.h"

namespace {

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { UsePasswordStoreTargetForTesting(target_); }
  void TearDown() override { CredDeleteW(target_.toStdWString().c_str(), CRED_TYPE_GENERIC, 0); }
  const QString target_ = "pelmora-test/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(CredentialStoreTest, NothingRememberedIsNotFound) {
  const auto read = PasswordStore().Read();
  EXPECT_EQ(read.status, PasswordStore::Status::NotFound) << read.error.toStdString();
  EXPECT_TRUE(read.password.isEmpty());
}

TEST_F(CredentialStoreTest, WrittenBytesAreReadBackAsTheyWereAndReplacedByTheNext) {
  PasswordStore store;
  // 8-bit bytes as sent to the host, "°" (0xB0) among them.
  const QByteArray first("Dreh\xB0 geheim", 12);
  QString error;
  ASSERT_TRUE(store.Write(first, &error)) << error.toStdString();
  auto read = store.Read();
  ASSERT_EQ(read.status, PasswordStore::Status::Found) << read.error.toStdString();
  EXPECT_EQ(read.password, first);

  ASSERT_TRUE(store.Write("kurz", &error)) << error.toStdString();
  read = store.Read();
  ASSERT_EQ(read.status, PasswordStore::Status::Found);
  EXPECT_EQ(read.password, QByteArray("kurz"));
}

}  // namespace
