/*
 * Runs ReadFloatText over a table of texts, each with the number it must give or nullopt where the
 * text must be refused. Each row becomes a test of its own, which compares first whether there is
 * a number at all and then its value.
 */
#include "floattext.h"

#include <gtest/gtest.h>

#include <ostream>

#include "casename.h"

#include <optional>
#include <string>

namespace {

struct Case {
  std::string text;
  std::optional<double> value;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << "'" << testsupport::CaseName(c.text) << "'";
}

class FloatTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(FloatTextTest, ReadsOnlyTheStrictForm) {
  const Case& c = GetParam();
  const std::optional<double> got = ReadFloatText(c.text);
  // ASSERT ends the test on a mismatch, so got is dereferenced below only when it holds a number.
  ASSERT_EQ(got.has_value(), c.value.has_value()) << "text '" << c.text << "'";
  if (c.value) {
    EXPECT_DOUBLE_EQ(*got, *c.value) << "text '" << c.text << "'";
  }
}

// Leading spaces pass; trailing ones, tabs and a decimal comma do not. A point, 323 zeros and a 2
// mean 2e-324, less than half the smallest double above 0, so 0. A 1 with 310 zeros and e-1 is
// 1e309, too large despite the negative exponent, while 400 zeros and a 1 after the point with
// e400 give 1e-401 * 1e400 = 0.1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatTextTest,
    ::testing::Values(
        // numbers
        Case{"90", 90}, Case{"  44.5", 44.5}, Case{"-90", -90}, Case{"+7", 7},
        Case{"400", 400}, Case{"1.", 1}, Case{".5", 0.5}, Case{"1e2", 100},
        Case{"2.5E-1", 0.25}, Case{"3e+1", 30}, Case{"-1.5e1", -15},
        // a mantissa that is only the point or missing before an exponent reads as 0
        Case{".", 0}, Case{"-.", 0}, Case{"e5", 0}, Case{".E3", 0},
        Case{"1e-400", 0},
        // not numbers
        Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"-", std::nullopt},
        Case{" +", std::nullopt}, Case{"abc", std::nullopt}, Case{"12 ", std::nullopt},
        Case{"1.2.3", std::nullopt}, Case{"1e", std::nullopt}, Case{"1e+", std::nullopt},
        Case{"--1", std::nullopt}, Case{"1,5", std::nullopt}, Case{"\xB0", std::nullopt},
        Case{"90\xB0", std::nullopt}, Case{"0x10", std::nullopt}, Case{"\t1", std::nullopt},
        Case{"1e400", std::nullopt},
        // out of range: too small reads as 0, too large is not a number, decided by the
        // number's size whatever the exponent's sign
        Case{"." + std::string(323, '0') + "2", 0}, Case{"-." + std::string(323, '0') + "2", 0},
        Case{"1" + std::string(310, '0') + "e-1", std::nullopt},
        Case{"-1" + std::string(310, '0') + "e-1", std::nullopt},
        Case{"0." + std::string(400, '0') + "1e400", 0.1},
        Case{"1" + std::string(400, '0') + "e-400", 1},
        Case{"1e-99999999999999999999999", 0}, Case{"1e99999999999999999999999", std::nullopt},
        Case{"0e99999999999999999999999", 0}, Case{"1e-310", 1e-310}));

}  // namespace
