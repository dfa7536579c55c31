#include "inttext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "casename.h"

namespace {

struct Case {
  std::string text;
  bool valid;
  std::int32_t value;
};

// Shown in test names and failures as the text itself.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IntTextCase : public ::testing::TestWithParam<Case> {};

TEST_P(IntTextCase, ReadsAsTheRulesSay) {
  const Case& c = GetParam();
  IntText r = ReadIntText(c.text);
  EXPECT_EQ(r.valid, c.valid) << '"' << c.text << '"';
  EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
}

// Test names show the case's number and its text.
std::string IndexedName(const ::testing::TestParamInfo<Case>& info) {
  return std::to_string(info.index) + "_" + testsupport::CaseName(info.param.text);
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, IntTextCase,
    ::testing::Values(Case{"0", true, 0}, Case{"90", true, 90}, Case{"+90", true, 90},
                      Case{"-90", true, -90}, Case{"   42", true, 42},
                      Case{"2147483647", true, 2147483647},
                      Case{"-2147483648", true, INT32_MIN},
                      Case{"007", true, 7},
                      // Nothing may follow the digits, not even a blank.
                      Case{"90 ", false, 90}, Case{"12x", false, 12}, Case{"50ms", false, 50},
                      Case{"-12x", false, 12},
                      // A sign or blanks alone, and the empty text, are no number.
                      Case{"", false, 0}, Case{"   ", false, 0}, Case{"+", false, 0},
                      Case{"-", false, 0}, Case{"+-1", false, 0}, Case{"abc", false, 0},
                      Case{" 9 9", false, 9}, Case{"\t5", false, 0},
                      // Out of range.
                      Case{"2147483648", false, 214748364},
                      Case{"-2147483649", false, 214748364}),
    IndexedName);

INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IntTextCase,
    ::testing::Values(Case{"$5A", true, 90}, Case{"x5A", true, 90}, Case{"X5a", true, 90},
                      Case{"0x5A", true, 90}, Case{"0X5a", true, 90}, Case{"  $0a", true, 10},
                      Case{"$FFFFFFFF", true, -1}, Case{"$80000000", true, INT32_MIN},
                      Case{"$7FFFFFFF", true, INT32_MAX},
                      // Leading zeros are not significant; a ninth significant digit is too many.
                      Case{"$000000001", true, 1}, Case{"$100000000", false, 0x10000000},
                      // A mark with no digits, a sign before a mark, a trailing blank.
                      Case{"$", false, 0}, Case{"0x", false, 0}, Case{"-0x10", false, 0},
                      Case{"+$10", false, 0}, Case{"$1G", false, 1}, Case{"$10 ", false, 16},
                      // "0" then a non-hex letter is decimal 0 followed by a rejected char.
                      Case{"0y1", false, 0}),
    IndexedName);

TEST(RoundEven, TiesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundEven(2.5), 2);
  EXPECT_EQ(RoundEven(3.5), 4);
  EXPECT_EQ(RoundEven(-2.5), -2);
  EXPECT_EQ(RoundEven(-3.5), -4);
  EXPECT_EQ(RoundEven(0.5), 0);
  EXPECT_EQ(RoundEven(179.29), 179);
  EXPECT_EQ(RoundEven(141.18), 141);
  EXPECT_EQ(RoundEven(2.5000001), 3);
}

TEST(RoundEven, SaturatesAndSurvivesNaN) {
  EXPECT_EQ(RoundEven(1e300), INT32_MAX);
  EXPECT_EQ(RoundEven(-1e300), INT32_MIN);
  EXPECT_EQ(RoundEven(std::nan("")), 0);
}

}  // namespace
