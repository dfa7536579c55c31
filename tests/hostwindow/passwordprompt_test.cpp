// The start-up password prompt of a host whose file says Password=*.
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>

#include "hostwindow_fixture.h"

namespace hosttest {
namespace {

// Answers the password prompt from the event loop of its own modal run: records what the
// prompt looked like, then enters `entry` and confirms, or cancels when `entry` is null.
// After 5 s it cancels whatever prompt is up, so a test cannot hang on it.
class PromptAnswerer : public QObject {
 public:
  explicit PromptAnswerer(const char* entry) : entry_(entry) {
    connect(&timer_, &QTimer::timeout, this, &PromptAnswerer::Look);
    timer_.start(10);
    deadline_.setRemainingTime(5000);
  }

  int seen = 0;
  QString title, label;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  int maxLength = 0;
  QStringList buttons;

 private:
  void Look() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QInputDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      if (deadline_.hasExpired()) {
        dialog->reject();
        return;
      }
      ++seen;
      title = dialog->windowTitle();
      label = dialog->labelText();
      echo = dialog->textEchoMode();
      if (auto* field = dialog->findChild<QLineEdit*>()) maxLength = field->maxLength();
      for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
      if (entry_ == nullptr) {
        dialog->reject();
      } else {
        dialog->setTextValue(QString::fromLatin1(entry_));
        dialog->accept();
      }
    }
  }

  const char* entry_;
  QTimer timer_;
  QDeadlineTimer deadline_;
};

std::string PromptIni(int port) {
  return "[IP]\nPORT=" + std::to_string(port) + "\nPassword=*\n[USB]\nDevice=sim\n";
}

TEST_F(HostWindowTest, PromptedPasswordIsAskedHiddenAndThenUsedAndRemembered) {
  {
    PromptAnswerer answerer("neu");
    StartHost(PromptIni(port_));
    EXPECT_EQ(answerer.seen, 1);
    EXPECT_EQ(answerer.title, "Passwort eingeben");
    EXPECT_EQ(answerer.label, "Passwort:");
    EXPECT_EQ(answerer.echo, QLineEdit::Password);
    EXPECT_EQ(answerer.maxLength, 255);
    answerer.buttons.sort();
    EXPECT_EQ(answerer.buttons, QStringList({"Abbrechen", "OK"}));
  }
  EXPECT_EQ(ReadIni().find("neu"), std::string::npos) << "the password is stored in the clear";
  {
    Peer peer(port_);
    ASSERT_TRUE(peer.WaitConnected());
    peer.Send("neu");
    EXPECT_TRUE(peer.WaitFor("ok, Zugang erlaubt"));
  }

  // The next start asks no more and still knows the password.
  window_.reset();
  motinter::ResetMotorSettings();
  PromptAnswerer answerer("anders");
  window_ = std::make_unique<TMotorForm>(IniPath());
  EXPECT_EQ(answerer.seen, 0);
  Peer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  peer.Send("neu");
  EXPECT_TRUE(peer.WaitFor("ok, Zugang erlaubt"));
}

TEST_F(HostWindowTest, CancelledPromptLeavesAnEmptyPasswordThatAdmitsNobody) {
  PromptAnswerer answerer(nullptr);
  StartHost(PromptIni(port_));
  EXPECT_EQ(answerer.seen, 1);
  Peer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  peer.Send("*");
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubt"));
  peer.Send(" ");
  ASSERT_TRUE(peer.WaitFor("kein Zugang erlaubtkein Zugang erlaubt"));
}

// A remembered password is a slow digest. Its checks must not stall the window's thread,
// or a stream of attempts from the network would hold up the stop button.
TEST_F(HostWindowTest, SlowPasswordCheckLeavesTheWindowServingAndAnswersInTurn) {
  const std::string digest = PasswordCheck::Remember("neu", 600000).Stored();
  QElapsedTimer once;
  once.start();
  PasswordCheck::FromStored(digest).Matches("x");
  const qint64 checkMs = once.elapsed();

  StartHost("[IP]\nPORT=" + std::to_string(port_) + "\nPassword=*\nPasswordDigest=" + digest +
            "\n[USB]\nDevice=sim\n");
  Peer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  peer.Send("falsch");
  QElapsedTimer turn;
  turn.start();
  qint64 longestTurn = 0;
  const bool answered = WaitUntil([&] {
    longestTurn = std::max(longestTurn, turn.restart());
    return !peer.Received().isEmpty();
  }, 30000);
  ASSERT_TRUE(answered);
  EXPECT_EQ(peer.Received(), "kein Zugang erlaubt");
  EXPECT_LT(longestTurn, checkMs / 2) << "one check takes " << checkMs << " ms";

  peer.Send("neu");
  EXPECT_TRUE(peer.WaitFor("kein Zugang erlaubtok, Zugang erlaubt", 30000));
  peer.Clear();
  peer.Send("X");
  EXPECT_TRUE(peer.WaitFor("??"));
}

}  // namespace
}  // namespace hosttest
