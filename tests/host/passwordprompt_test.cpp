// The start-up password prompt of a host whose file says Password=*.
#include <QElapsedTimer>
#include <memory>
#include <optional>

#include "dialoganswerer.h"
#include "hostwindow_fixture.h"

namespace hosttest {
namespace {

using testsupport::DialogAnswerer;
using testsupport::SeenDialog;

// Enters `entry` into the password prompt and confirms, or cancels when `entry` is null.
// After 5 s it cancels whatever prompt is up, so a test cannot hang on it.
std::unique_ptr<DialogAnswerer> PromptAnswerer(const char* entry) {
  auto answerer = std::make_unique<DialogAnswerer>(5000);
  answerer->answer = [entry](const SeenDialog&) {
    return entry ? std::optional<QString>(QString::fromLatin1(entry)) : std::nullopt;
  };
  return answerer;
}

std::string PromptIni(int port) {
  return "[IP]\nPORT=" + std::to_string(port) + "\nPassword=*\n[USB]\nDevice=sim\n";
}

TEST_F(HostWindowTest, PromptedPasswordIsAskedHiddenAndThenUsedAndRemembered) {
  {
    const auto answerer = PromptAnswerer("neu");
    StartHost(PromptIni(port_));
    EXPECT_EQ(answerer->seen.size(), 1);
    SeenDialog prompt = answerer->seen.value(0);
    EXPECT_EQ(prompt.title, "Passwort eingeben");
    EXPECT_EQ(prompt.label, "Passwort:");
    EXPECT_EQ(prompt.echo, QLineEdit::Password);
    EXPECT_EQ(prompt.maxLength, 255);
    prompt.buttons.sort();
    EXPECT_EQ(prompt.buttons, QStringList({"Abbrechen", "OK"}));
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
  const auto answerer = PromptAnswerer("anders");
  window_ = std::make_unique<TMotorForm>(IniPath());
  EXPECT_EQ(answerer->seen.size(), 0);
  Peer peer(port_);
  ASSERT_TRUE(peer.WaitConnected());
  peer.Send("neu");
  EXPECT_TRUE(peer.WaitFor("ok, Zugang erlaubt"));
}

TEST_F(HostWindowTest, CancelledPromptLeavesAnEmptyPasswordThatAdmitsNobody) {
  const auto answerer = PromptAnswerer(nullptr);
  StartHost(PromptIni(port_));
  EXPECT_EQ(answerer->seen.size(), 1);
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
