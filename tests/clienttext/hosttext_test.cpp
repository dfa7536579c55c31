/*
 * Feeds single received texts to ReadHostText and checks the kind, the login grant and the rest it
 * gives back. The grant counts as the whole text or directly before a "#". In the second case kind
 * is kReport with grantsLogin still true, and rest starts at that "#"; in the other rows rest is
 * the received text unchanged.
 */
#include "hosttext.h"

#include <gtest/gtest.h>

#include <string>

#include "casename.h"

namespace {

using hosttext::HostText;
using Kind = hosttext::HostText::Kind;

struct Case {
  std::string received;
  Kind kind;
  bool grants;
  std::string rest;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << "'" << testsupport::CaseName(c.received) << "'";
}

class HostTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostTextTest, TellsGrantReplyAndReports) {
  const Case& c = GetParam();
  // The received text belongs to the test parameter and outlives the checks, so a rest that merely
  // points into it would stay readable.
  const HostText got = hosttext::ReadHostText(c.received);
  EXPECT_EQ(got.kind, c.kind);
  EXPECT_EQ(got.grantsLogin, c.grants);
  EXPECT_EQ(std::string(got.rest), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostTextTest,
    ::testing::Values(
        Case{"ok, Zugang erlaubt", Kind::kLoginGranted, true, "ok, Zugang erlaubt"},
        // The first report right behind the grant, in the same read.
        Case{"ok, Zugang erlaubt#179,360", Kind::kReport, true, "#179,360"},
        Case{"ok, Zugang erlaubt#1,2#3,4", Kind::kReport, true, "#1,2#3,4"},
        // Anything else behind it, or the grant inside a text, grants nothing.
        Case{"ok, Zugang erlaubtok", Kind::kReply, false, "ok, Zugang erlaubtok"},
        Case{"ok, Zugang erlaubt ", Kind::kReply, false, "ok, Zugang erlaubt "},
        Case{"ok, zugang erlaubt", Kind::kReply, false, "ok, zugang erlaubt"},
        Case{"xok, Zugang erlaubt", Kind::kReply, false, "xok, Zugang erlaubt"},
        Case{"#5,6ok, Zugang erlaubt", Kind::kReport, false, "#5,6ok, Zugang erlaubt"},
        Case{"kein Zugang erlaubt", Kind::kReply, false, "kein Zugang erlaubt"},
        Case{"ok Goto 90", Kind::kReply, false, "ok Goto 90"},
        Case{"#12,30", Kind::kReport, false, "#12,30"},
        Case{"", Kind::kReply, false, ""}));

}  // namespace
