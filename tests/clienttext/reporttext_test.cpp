/*
 * Reads each text with ReadReportText and compares both numbers, flag and value alike, so the
 * value left by a failed read is fixed too. The last "#" starts the report that counts: "#1,2#3,4"
 * gives 3 and 4, "#1,2#" nothing valid.
 */
#include "reporttext.h"

#include <gtest/gtest.h>

#include <string>

#include "casename.h"

namespace {

struct Case {
  std::string text;
  IntText ist;
  IntText soll;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << "'" << testsupport::CaseName(c.text) << "'"; }

class ReportTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReportTextTest, ReadsTheLastReport) {
  const Case& c = GetParam();
  const ReportText got = ReadReportText(c.text);
  EXPECT_EQ(got.ist.valid, c.ist.valid);
  EXPECT_EQ(got.ist.value, c.ist.value);
  EXPECT_EQ(got.soll.valid, c.soll.valid);
  EXPECT_EQ(got.soll.value, c.soll.value);
}

// A bad number keeps its leading digits: "#12x,30" leaves 12 but invalid. In the last two rows,
// 254 blanks and the 9 make 255 characters and are read; one more blank puts the 9 out of reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTextTest,
    ::testing::Values(Case{"#12,30", {true, 12}, {true, 30}},
                      Case{"#1,2#3,4", {true, 3}, {true, 4}},
                      Case{"#77", {true, 77}, {false, 0}},
                      Case{"#12x,30", {false, 12}, {false, 0}},
                      Case{"#", {false, 0}, {false, 0}},
                      Case{"#,5", {false, 0}, {false, 0}},
                      Case{"#5,", {true, 5}, {false, 0}},
                      Case{"#-3,$10", {true, -3}, {true, 16}},
                      Case{"#1,2,3", {true, 1}, {false, 2}},
                      Case{"#1,2#", {false, 0}, {false, 0}},
                      Case{"#" + std::string(300, '1'), {false, 1111111111}, {false, 0}},
                      Case{"#  7," + std::string(254, ' ') + "9", {true, 7}, {true, 9}},
                      Case{"#7," + std::string(255, ' ') + "9", {true, 7}, {false, 0}}));

}  // namespace
