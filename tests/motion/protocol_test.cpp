/*
 * Checks the text form of a position report in both directions, without a module or motor. Exact
 * strings pin the formatter, a table of accepted and refused texts pins the parser, and a round
 * trip feeds the formatter's output to the parser. The cheap first-byte test is checked apart,
 * since it accepts text without looking at any numbers.
 */
#include "protocol.h"

#include <gtest/gtest.h>

#include "casename.h"

namespace {

TEST(ProtocolTest, FormatsPlainDecimal) {
  EXPECT_EQ(protocol::FormatPositionReport(179, 360), "#179,360");
  EXPECT_EQ(protocol::FormatPositionReport(-5, 0), "#-5,0");
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit a 32-bit
  // int, so its negation would not be an int constant.
  EXPECT_EQ(protocol::FormatPositionReport(-2147483647 - 1, 2147483647),
            "#-2147483648,2147483647");
}

// For a refused text, position and target are mere fillers: the test compares them only when valid
// is true.
struct ParseCase {
  const char* text;
  bool valid;
  std::int32_t position;
  std::int32_t target;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << testsupport::CaseName(c.text); }

class ParseReportTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseReportTest, HostRules) {
  const ParseCase& c = GetParam();
  auto report = protocol::ParsePositionReport(c.text);
  // An ASSERT, not an EXPECT: on a mismatch it leaves the test before the empty optional could be
  // dereferenced below.
  ASSERT_EQ(report.has_value(), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(report->position, c.position);
    EXPECT_EQ(report->target, c.target);
  }
}

// "$" and "x" both mark hexadecimal, so "#$10,x20" gives 16 and 32. 2147483648 is one above the
// 32-bit maximum and is refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Reports, ParseReportTest,
    ::testing::Values(ParseCase{"#179,360", true, 179, 360},
                      ParseCase{"#-3,-90", true, -3, -90},
                      ParseCase{"# 12,  30", true, 12, 30},  // leading blanks belong to the form
                      ParseCase{"#$10,x20", true, 16, 32},
                      ParseCase{"#12 ,30", false, 0, 0},     // nothing may follow the digits
                      ParseCase{"#12,30 ", false, 0, 0},
                      ParseCase{"#12,30#13,30", false, 0, 0},  // two reports are not one
                      ParseCase{"#12,3,0", false, 0, 0},
                      ParseCase{"#1230", false, 0, 0},         // no comma
                      ParseCase{"#,30", false, 0, 0},
                      ParseCase{"#12,", false, 0, 0},
                      ParseCase{"#", false, 0, 0},
                      ParseCase{"", false, 0, 0},
                      ParseCase{"12,30", false, 0, 0},
                      ParseCase{"#2147483648,0", false, 0, 0},
                      ParseCase{"#90\xB0,90", false, 0, 0}));

// For p = 359 the text is "#359,-360", so swapped fields or a lost sign would show.
TEST(ProtocolTest, FormattedReportParsesBack) {
  for (std::int32_t p : {-2147483647 - 1, -1, 0, 359, 2147483647}) {
    auto report = protocol::ParsePositionReport(protocol::FormatPositionReport(p, -p - 1));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->position, p);
    EXPECT_EQ(report->target, -p - 1);
  }
}

// The "#" must be the very first byte: a leading blank already makes it false.
TEST(ProtocolTest, LooksLikeReportByFirstByte) {
  EXPECT_TRUE(protocol::LooksLikePositionReport("#x"));
  EXPECT_FALSE(protocol::LooksLikePositionReport(" #1,2"));
  EXPECT_FALSE(protocol::LooksLikePositionReport(""));
  EXPECT_FALSE(protocol::LooksLikePositionReport("ok, Zugang erlaubt"));
}

}  // namespace
