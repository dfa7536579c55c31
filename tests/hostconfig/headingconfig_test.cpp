// The heading keys of tarvex.ini: each value read, each bad one giving the key's default
// and one log line; the calibration text both ways; the host's read and write of them.
#include "headingconfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostconfig.h"
#include "motinter_testing.h"
#include "processguard.h"
#include "tempdir.h"

namespace {

using heading::CalibrationPoint;
using heading::RotatorRange;

// Result of one read: the options and the log lines in the order they came, so a test can check
// both together.
struct Read {
  heading::HeadingOptions options;
  std::vector<std::string> log;
};

// Parses the text directly, with no file and no HostConfig in between. The callback writes into
// the local by reference, so the log fills while the options are still being read.
Read ReadFrom(const std::string& bytes) {
  Read read;
  read.options = ReadHeadingOptions(IniText(bytes), [&read](const std::string& line) {
    read.log.push_back(line);
  });
  return read;
}

// Compares the points exactly, with no tolerance for the degrees. That holds because the table
// values are kept in tenths, so equal texts give equal doubles. The size check comes first, as the
// loop indexes both vectors by the length of the first.
bool SamePoints(const std::vector<CalibrationPoint>& a, const std::vector<CalibrationPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].counts != b[i].counts || a[i].degrees != b[i].degrees) return false;
  return true;
}

// A missing key is silent, unlike an empty one, which is logged as bad (see offsetEmpty and
// tableEmpty). The [ROTATOR] section is there but lacks Range, so the section alone must not cause
// a log line either.
TEST(HeadingConfigTest, WithoutTheKeysEverythingAsToday) {
  const Read read = ReadFrom("[MOTOR]\nWinkel=450\n[ROTATOR]\nPort=4533\n");
  EXPECT_EQ(read.options.northOffset, 0);
  EXPECT_FALSE(read.options.overlap);
  EXPECT_EQ(read.options.rotatorRange, RotatorRange::kTravel);
  EXPECT_TRUE(read.options.calibration.empty());
  EXPECT_TRUE(read.log.empty());
}

// One row: the ini text, then the expected value of all four options and not just the one under
// test. A bad key that disturbed another option would therefore show up.
struct KeyCase {
  const char* name;
  const char* file;
  std::int32_t offset;
  bool overlap;
  RotatorRange range;
  std::vector<CalibrationPoint> table;
  const char* logLine;  // "" for none
};

class HeadingKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HeadingKeyTest, ValueOrDefaultWithOneLogLine) {
  const KeyCase& c = GetParam();
  const Read read = ReadFrom(c.file);
  EXPECT_EQ(read.options.northOffset, c.offset);
  EXPECT_EQ(read.options.overlap, c.overlap);
  EXPECT_EQ(read.options.rotatorRange, c.range);
  EXPECT_TRUE(SamePoints(read.options.calibration, c.table)) << FormatCalibration(read.options.calibration);
  // Tests the first character, so "" stands for no log line expected.
  if (*c.logLine) {
    // Comparing whole vectors demands exactly one line with exactly this text; a second line for
    // the same key would fail.
    EXPECT_EQ(read.log, std::vector<std::string>{c.logLine});
  } else {
    // front() is evaluated only when the expectation fails, and then the log has at least one
    // entry.
    EXPECT_TRUE(read.log.empty()) << read.log.front();
  }
}

constexpr RotatorRange kTravel = RotatorRange::kTravel;

// The name of each row becomes the test's suffix, so it must be unique and made of letters, digits
// or underscores. The messages hold umlauts and the degree sign as single bytes such as \xFC, not
// as UTF-8. A hex escape swallows every hex digit after it, so a new text with a letter from a to
// f behind one needs a split literal. $5A is 5*16+10 = 90. In tableNotMonotonic the NorthOffset of
// 5 survives the refused table.
INSTANTIATE_TEST_SUITE_P(
    Keys, HeadingKeyTest,
    ::testing::Values(
        KeyCase{"offset", "[HEADING]\nNorthOffset=-90\n", -90, false, kTravel, {}, ""},
        KeyCase{"offsetHex", "[heading]\nnorthoffset=$5A\n", 90, false, kTravel, {}, ""},
        KeyCase{"offsetEdge", "[HEADING]\nNorthOffset=359\n", 359, false, kTravel, {}, ""},
        KeyCase{"offsetTooFar", "[HEADING]\nNorthOffset=360\n", 0, false, kTravel, {},
                "[HEADING] NorthOffset=360 ung\xFCltig (-359 bis 359), nehme 0"},
        KeyCase{"offsetText", "[HEADING]\nNorthOffset=90deg\n", 0, false, kTravel, {},
                "[HEADING] NorthOffset=90deg ung\xFCltig (-359 bis 359), nehme 0"},
        KeyCase{"offsetEmpty", "[HEADING]\nNorthOffset=\n", 0, false, kTravel, {},
                "[HEADING] NorthOffset= ung\xFCltig (-359 bis 359), nehme 0"},
        KeyCase{"overlap", "[HEADING]\nOverlap=1\n", 0, true, kTravel, {}, ""},
        KeyCase{"overlapOff", "[HEADING]\nOverlap=0\n", 0, false, kTravel, {}, ""},
        KeyCase{"overlapYes", "[HEADING]\nOverlap=yes\n", 0, false, kTravel, {},
                "[HEADING] Overlap=yes ung\xFCltig (0 oder 1), nehme 0"},
        KeyCase{"range360", "[ROTATOR]\nRange=0..360\n", 0, false, RotatorRange::kCompass, {}, ""},
        KeyCase{"range180", "[ROTATOR]\nRange = -180..180 \n", 0, false, RotatorRange::kSigned, {}, ""},
        KeyCase{"rangeTravel", "[ROTATOR]\nRange=Travel\n", 0, false, kTravel, {}, ""},
        KeyCase{"rangeBad", "[ROTATOR]\nRange=0..450\n", 0, false, kTravel, {},
                "[ROTATOR] Range=0..450 ung\xFCltig (travel, 0..360 oder -180..180), nehme travel"},
        // Degrees are kept in tenths, as they are written back (362.25 ties to 362.2).
        KeyCase{"table", "[HEADING]\nCalibration= 0:-2.5 ; 128:185 ;255:362.25\n", 0, false, kTravel,
                {{0, -2.5}, {128, 185.0}, {255, 362.2}}, ""},
        KeyCase{"tableTooManyDigits", "[HEADING]\nCalibration=0:0;255:1000000\n", 0, false, kTravel, {},
                "[HEADING] Calibration=0:0;255:1000000: Punkt 2 \"255:1000000\" unlesbar (Z\xE4hler:Grad), "
                "nehme Winkel/ADCwert"},
        KeyCase{"tableUnreadable", "[HEADING]\nCalibration=0:0;128;255:360\n", 0, false, kTravel, {},
                "[HEADING] Calibration=0:0;128;255:360: Punkt 2 \"128\" unlesbar (Z\xE4hler:Grad), "
                "nehme Winkel/ADCwert"},
        KeyCase{"tableDecimalComma", "[HEADING]\nCalibration=0:0;255:360,5\n", 0, false, kTravel, {},
                "[HEADING] Calibration=0:0;255:360,5: Punkt 2 \"255:360,5\" unlesbar (Z\xE4hler:Grad), "
                "nehme Winkel/ADCwert"},
        KeyCase{"tableEmpty", "[HEADING]\nCalibration=\n", 0, false, kTravel, {},
                "[HEADING] Calibration=: Punkt 1 \"\" unlesbar (Z\xE4hler:Grad), nehme Winkel/ADCwert"},
        KeyCase{"tableNotMonotonic", "[HEADING]\nNorthOffset=5\nCalibration=0:0;100:200;200:150\n", 5,
                false, kTravel, {},
                "[HEADING] Calibration=0:0;100:200;200:150: nicht monoton: Z\xE4hler 200 mit 150\xB0 "
                "nach Z\xE4hler 100 mit 200\xB0, nehme Winkel/ADCwert"},
        KeyCase{"tableOnePoint", "[HEADING]\nCalibration=10:10\n", 0, false, kTravel, {},
                "[HEADING] Calibration=10:10: 2 bis 16 Punkte n\xF6tig, nicht 1, nehme Winkel/ADCwert"}),
    [](const auto& info) { return std::string(info.param.name); });

// Points with at most one decimal survive the round trip exactly. Whole degrees are written
// without a decimal, so 185.0 becomes 185.
TEST(HeadingConfigTest, CalibrationTextReadsBackAsWritten) {
  const std::vector<CalibrationPoint> points = {{0, -2.0}, {64, 95.5}, {128, 185.0}, {255, 362.3}};
  const std::string text = FormatCalibration(points);
  EXPECT_EQ(text, "0:-2;64:95.5;128:185;255:362.3");
  std::string error;
  const auto again = ParseCalibration(text, error);
  // Stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(SamePoints(*again, points));
  // Between -1 and 0 the whole part is 0 and carries no sign, so the minus has to be written
  // separately from it.
  EXPECT_EQ(FormatCalibration({{5, -0.5}}), "5:-0.5");
}

// Members are built in the order declared: path_ takes its value from dir_, so dir_ must stay
// above it. The motor settings are process-wide, hence the reset handed to the guard.
class HostHeadingTest : public ::testing::Test {
 protected:
  HostHeadingTest() { guard_.Resets([] { motinter::ResetMotorSettings(); }); }
  testsupport::ProcessGuard guard_;
  testsupport::TempDir dir_;
  std::string path_ = dir_.File("tarvex.ini");
};

// Keeps only log lines and errors and drops the other settings. The prompt is answered with a
// cancel, so an ini file read through this view should carry a password.
class LogView : public HostConfigView {
 public:
  void WriteLn(const std::string& line) override { log.push_back(line); }
  int ServerPort() const override { return 1025; }
  void SetServerPort(int) override {}
  bool SendChangesChecked() const override { return false; }
  void SetSendChangesChecked(bool) override {}
  void SetInvertAdcChecked(bool) override {}
  void SetInvertDirChecked(bool) override {}
  void SetMotorSettings(const motinter::MotorSettings&) override {}
  std::optional<std::string> AskPassword() override { return std::nullopt; }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  std::vector<std::string> log, errors;
};

// Overlap=2 counts as on without a log line, since a number other than 0 is taken as true. The
// table 0:0;1:1;2:1 is refused because the degrees stay at 1 from the second point to the third;
// they must change at every step.
TEST_F(HostHeadingTest, TheHostReadsTheKeysAndLogsABadOne) {
  testsupport::WriteBytes(path_, "[IP]\nPassword=x\n[HEADING]\nNorthOffset=-90\nOverlap=2\n"
                                 "Calibration=0:0;1:1;2:1\n[ROTATOR]\nRange=-180..180\n");
  LogView view;
  HostConfig config(path_, 1000);
  config.InterpretIni(view);
  EXPECT_EQ(config.Heading().northOffset, -90);
  EXPECT_TRUE(config.Heading().overlap);
  EXPECT_EQ(config.Heading().rotatorRange, RotatorRange::kSigned);
  EXPECT_TRUE(config.Heading().calibration.empty());
  ASSERT_EQ(view.log.size(), 2u);  // the path, then the one bad key
  // rfind with position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(view.log[1].rfind("[HEADING] Calibration=0:0;1:1;2:1: nicht monoton", 0), 0u) << view.log[1];
}

// The calibration is written as the inversion options are: its line replaced in place or
// added to its section, every other byte of the file kept.
TEST_F(HostHeadingTest, CalibrationWrittenInPlaceAndNothingElseChanged) {
  // The "; alt" behind the table belongs to the old value and goes with it, while the spelling
  // "calibration = " and the CRLF line ends stay.
  const std::string before = "; Werkstatt\r\n[MOTOR]\r\nWinkel=450\r\n\r\n[HEADING]\r\nNorthOffset=10\r\n"
                             "calibration = 0:0;255:360 ; alt\r\n[IP]\r\nPORT=1025\r\n";
  testsupport::WriteBytes(path_, before);
  HostConfig config(path_, 1000);
  LogView view;
  // No InterpretIni has run before: the write works from the file on disk and not from options
  // read earlier.
  ASSERT_TRUE(config.WriteCalibration({{0, -1.5}, {128, 181.0}, {255, 359.0}}, view));
  std::string expected = before;
  const std::string old = "0:0;255:360 ; alt";
  expected.replace(expected.find(old), old.size(), "0:-1.5;128:181;255:359");
  EXPECT_EQ(testsupport::ReadBytes(path_), expected);

  // The same object now meets different content and must not bring back the earlier text. As the
  // section is missing, it is added at the end together with the key.
  testsupport::WriteBytes(path_, "[MOTOR]\nWinkel=360\n");
  ASSERT_TRUE(config.WriteCalibration({{0, 0.0}, {255, 360.0}}, view));
  EXPECT_EQ(testsupport::ReadBytes(path_), "[MOTOR]\nWinkel=360\n[HEADING]\nCalibration=0:0;255:360\n");
  EXPECT_TRUE(view.errors.empty());
}

}  // namespace
