// Numbers of the rotator protocol, read and written without the C library's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>

#include "rotatornumbers.h"

namespace rotatortest {
namespace {

using rotator::ReadDecimal;
using rotator::ReadInteger;

// One token and the number it must read as; nullopt means the token must be refused as a whole.
struct DecimalCase {
  const char* text;
  std::optional<double> value;
};

// googletest prints a failing case through this; the quotes keep the empty token visible.
void PrintTo(const DecimalCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ReadDecimalTest, ReadsTheWholeToken) {
  const auto got = ReadDecimal(GetParam().text);
  // Both sides must agree on refusal first, so a value in got means the expected optional holds
  // one too.
  ASSERT_EQ(got.has_value(), GetParam().value.has_value());
  if (got) {
    // Compares within a few units in the last place, and -0 equals 0, so the "-0" case does not
    // check the sign.
    EXPECT_DOUBLE_EQ(*got, *GetParam().value);
  }
}

// A comma counts as the decimal point, but only once: "90,5" is 90.5 and "1,5,5" is refused. 1e400
// overflows a double; 2e9 fits one and must be refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadDecimalTest,
    ::testing::Values(DecimalCase{"90", 90}, DecimalCase{"90.123456", 90.123456},
                      DecimalCase{"90,5", 90.5}, DecimalCase{"+12", 12}, DecimalCase{"-0", 0},
                      DecimalCase{"1e1", 10}, DecimalCase{"5.5e-1", 0.55},
                      DecimalCase{"2E+2", 200}, DecimalCase{".5", 0.5}, DecimalCase{"5.", 5},
                      DecimalCase{"", std::nullopt}, DecimalCase{"abc", std::nullopt},
                      DecimalCase{"90abc", std::nullopt}, DecimalCase{"0x10", std::nullopt},
                      DecimalCase{"nan", std::nullopt}, DecimalCase{"inf", std::nullopt},
                      DecimalCase{"1e", std::nullopt}, DecimalCase{"1e400", std::nullopt},
                      DecimalCase{"2e9", std::nullopt}, DecimalCase{"++1", std::nullopt},
                      DecimalCase{"1,5,5", std::nullopt}, DecimalCase{".", std::nullopt},
                      DecimalCase{"-", std::nullopt}));

TEST(ReadIntegerTest, WholeTokenOnly) {
  EXPECT_EQ(ReadInteger("16"), 16);
  EXPECT_EQ(ReadInteger("-1"), -1);
  EXPECT_EQ(ReadInteger("+8"), 8);
  EXPECT_EQ(ReadInteger("abc"), std::nullopt);
  EXPECT_EQ(ReadInteger("16x"), std::nullopt);
  EXPECT_EQ(ReadInteger("1.5"), std::nullopt);
  // Beyond 32 bits: refused, not wrapped or clamped.
  EXPECT_EQ(ReadInteger("99999999999"), std::nullopt);
  EXPECT_EQ(ReadInteger("++8"), std::nullopt);
  EXPECT_EQ(ReadInteger("+-8"), std::nullopt);  // one sign at most
  EXPECT_EQ(ReadInteger("-+8"), std::nullopt);
  EXPECT_EQ(ReadInteger("--8"), std::nullopt);
}

// The host runs with the user's locale; a German one must not turn "." into ",".
TEST(FormatTest, FixedDecimalsWhateverTheLocale) {
  // Returns null and changes nothing where this locale is not installed; the checks then run under
  // the current one.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(rotator::TwoDecimals(90), "90.00");
  EXPECT_EQ(rotator::TwoDecimals(-5), "-5.00");
  EXPECT_EQ(rotator::SixDecimals(360), "360.000000");
  // A reader following the German locale would stop at the "." and get 90.
  EXPECT_EQ(ReadDecimal("90.5"), 90.5);
  // The locale belongs to the whole process, so later tests would inherit it. The checks above are
  // EXPECTs, so a failing one still gets here.
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace rotatortest
