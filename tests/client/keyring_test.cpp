// The remembered password against a real Secret Service; run through with-keyring.sh,
// which gives the program a private session bus, keyring and HOME.
#include <gtest/gtest.h>

#include "clientmain.h"
#include "clienttestkit.h"
#include "isolatedhome.h"
#include "logpane.h"
#include "passwordstore.h"

using client::TMotorForm;

namespace {

const QByteArray kAccepted = "ok, Zugang erlaubt";

QString Sandbox() { return qEnvironmentVariable("PELMORA_KEYRING_SANDBOX"); }

struct Run {
  std::unique_ptr<TMotorForm> form;
  DialogAnswerer answerer;
};

// One start of the client with Password=*; a prompt is answered with `typed`.
std::unique_ptr<Run> StartClient(const QByteArray& typed) {
  auto run = std::make_unique<Run>();
  run->answerer.answer = [typed](const SeenDialog& d) {
    return d.objectName == "PasswordDialog" ? std::optional<QString>(QString::fromLatin1(typed))
                                            : std::optional<QString>(d.text);
  };
  run->form = std::make_unique<TMotorForm>();
  run->form->SetExitFunction([](int) {});
  run->form->FormCreate();
  return run;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the wrapper this would reach the user's own keyring.
    ASSERT_FALSE(Sandbox().isEmpty()) << "run through tests/client/with-keyring.sh";
  }
};

TEST_F(KeyringTest, EnteredPasswordIsFoundAtTheNextStartWithoutPrompt) {
  ScriptedHost host;
  host.script = [](const QByteArray&) { return kAccepted; };
  TempIni ini("[IP]\nPORT=" + QByteArray::number(host.Port()) +
              "\nPassword=*\nServername=127.0.0.1\nTimeout=0\n");

  auto first = StartClient("Schl\xFCssel-42");
  ASSERT_TRUE(first->answerer.Saw("PasswordDialog"));
  ASSERT_TRUE(host.WaitForStream("Schl\xFCssel-42")) << host.stream.toStdString();
  for (const QString& line : first->form->Log()->Lines())
    EXPECT_FALSE(line.contains("nicht gemerkt")) << line.toStdString();
  first.reset();

  host.stream.clear();
  auto second = StartClient("wrong");
  EXPECT_FALSE(second->answerer.Saw("PasswordDialog"));
  EXPECT_TRUE(second->answerer.Saw("ConnectDialog"));
  EXPECT_TRUE(host.WaitForStream("Schl\xFCssel-42")) << host.stream.toStdString();

  const PasswordStore::ReadResult kept = PasswordStore().Read();
  EXPECT_EQ(kept.status, PasswordStore::Status::Found);
  EXPECT_EQ(kept.password, QByteArray("Schl\xFCssel-42"));
  // Neither the configuration nor any other file holds it in the clear.
  EXPECT_FALSE(ini.Content().contains("Schl"));
  EXPECT_FALSE(AnyFileHolds(Sandbox(), "Schl\xFCssel-42"));
  EXPECT_FALSE(AnyFileHolds(Sandbox(), QString::fromLatin1("Schl\xFCssel-42").toUtf8()));
}

}  // namespace
