// The password gate on its own: when it answers an attempt that had to queue.
#include <gtest/gtest.h>

#include <QTest>
#include <utility>
#include <vector>

#include "passwordgate.h"

namespace {

// An attempt that queues is answered from the event loop, never inside the Check that
// queued it: an answer there would run the server's handling of texts again from within
// its handling of the attempt.
TEST(PasswordGateTest, AQueuedAttemptIsAnsweredLaterNotInsideCheck) {
  bool inCheck = false;
  bool answeredInsideCheck = false;
  std::vector<std::pair<quint64, bool>> answers;
  PasswordGate gate([&](quint64 connection, bool matches, const std::string&) {
    answeredInsideCheck |= inCheck;
    answers.emplace_back(connection, matches);
  });
  const PasswordCheck password = PasswordCheck::Plain("geheim");
  // Enough failures from one address that its next attempt waits.
  for (quint64 c = 1; c <= quint64(PasswordGate::kFreeFailures); ++c)
    ASSERT_EQ(gate.Check(c, "10.0.0.1", password, "falsch"), std::optional<bool>(false));
  inCheck = true;
  EXPECT_EQ(gate.Check(4, "10.0.0.1", password, "falsch"), std::nullopt);
  // Another address's attempt queues behind it, though it may be checked at once.
  EXPECT_EQ(gate.Check(5, "10.0.0.2", password, "geheim"), std::nullopt);
  inCheck = false;
  EXPECT_FALSE(answeredInsideCheck);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
  EXPECT_EQ(answers[0], std::make_pair(quint64(5), true));
  EXPECT_EQ(answers[1], std::make_pair(quint64(4), false));
}

}  // namespace
