// Scaling, position reading and the port-1 drive patterns.
#include <gtest/gtest.h>

#include "motion_fixture.h"

namespace motiontest {
namespace {

using namespace motinter;

// The shaft angle at which the simulated converter delivers the raw byte `raw`.
double AngleForRawByte(int raw) { return (255 - raw) * 360.0 / 255.0; }

// The expected limits are the converter counts times the scale, rounded to whole degrees: with
// ADCwert 0 the scale stays 360/255, so MaxRight 128 gives 180.7, hence 181, and MaxLeft 64 gives
// 90.35, hence 90.
struct ScaleCase {
  std::int32_t winkel, adcwert;
  std::uint8_t maxRight, maxLeft;
  // Winkel divided by ADCwert when ADCwert is not zero, so 100 and 200 give 0.5.
  double degreesPerCount;
  std::int32_t maxRightPos, maxLeftPos;
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. The int casts matter because a std::uint8_t would be streamed as a character.
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << "Winkel" << c.winkel << "_ADCwert" << c.adcwert << "_MaxRight" << int(c.maxRight)
      << "_MaxLeft" << int(c.maxLeft);
}

class ScaleTest : public MotionTest, public ::testing::WithParamInterface<ScaleCase> {};

// Derived once by InitMotor, also when no device opens; limits round ties to even.
TEST_P(ScaleTest, InitMotorDerivesScaleAndLimits) {
  const ScaleCase c = GetParam();
  // The settings go in before InitMotor, because it derives the scale and both limits from the
  // values it finds at that moment.
  Winkel = c.winkel;
  ADCwert = c.adcwert;
  MaxRight = c.maxRight;
  MaxLeft = c.maxLeft;
  EXPECT_FALSE(InitMotor(&sink));  // the default device does not exist here
  EXPECT_EQ(NotifyWindow.load(), &sink);
  EXPECT_DOUBLE_EQ(DegreesPerCount.load(), c.degreesPerCount);
  EXPECT_EQ(MaxRightPos.load(), c.maxRightPos);
  EXPECT_EQ(MaxLeftPos.load(), c.maxLeftPos);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ScaleTest,
    ::testing::Values(ScaleCase{360, 255, 255, 0, 360.0 / 255.0, 360, 0},
                      ScaleCase{100, 200, 255, 1, 0.5, 128, 0},  // 127.5 -> 128, 0.5 -> 0
                      ScaleCase{100, 200, 253, 3, 0.5, 126, 2},  // 126.5 -> 126, 1.5 -> 2
                      // ADCwert 0 keeps the default scale instead of dividing by zero.
                      ScaleCase{360, 0, 255, 0, 360.0 / 255.0, 360, 0},
                      ScaleCase{100, 0, 128, 64, 360.0 / 255.0, 181, 90}));

struct PositionCase {
  std::int32_t winkel, adcwert;
  bool invert;
  // The byte as the converter sends it; with invert set, the count that gets scaled is 255 minus
  // this.
  int raw;
  std::int32_t position;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << "Winkel" << c.winkel << "_ADCwert" << c.adcwert << (c.invert ? "_inverted" : "")
      << "_byte" << c.raw;
}

class PositionTest : public MotionTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionTest, ReadPositionScalesAndRoundsToEven) {
  const PositionCase c = GetParam();
  Winkel = c.winkel;
  ADCwert = c.adcwert;
  // Unlike the scale settings, this one is not bound to the opening: it is applied at each read.
  invertADC = c.invert;
  OpenSim();
  sim->SetShaftAngle(AngleForRawByte(c.raw));
  // No case expects -1, so a read that returns true without storing a position still fails.
  std::int32_t position = -1;
  EXPECT_TRUE(ReadPosition(position));
  EXPECT_EQ(position, c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PositionTest,
    ::testing::Values(PositionCase{360, 255, true, 0x00, 360},  // complement 255
                      PositionCase{360, 255, true, 0x80, 179},  // 127 * 360/255 = 179.29
                      PositionCase{360, 255, true, 0xFF, 0},
                      PositionCase{360, 255, false, 0x80, 181},
                      PositionCase{100, 200, false, 1, 0},   // 0.5 -> 0
                      PositionCase{100, 200, false, 3, 2},   // 1.5 -> 2
                      PositionCase{100, 200, false, 5, 2},   // 2.5 -> 2
                      PositionCase{100, 200, false, 7, 4},   // 3.5 -> 4
                      PositionCase{360, 0, true, 0x80, 179}));

// The shaft stays put and the device stays open, so only the flag can change the result: byte 0x80
// counts as 127 while inverted (179 degrees) and as 128 afterwards (181). The first expectation
// relies on inversion being on by default.
TEST_F(MotionTest, InvertAdcTakesEffectAtTheNextRead) {
  OpenSim();
  sim->SetShaftAngle(AngleForRawByte(0x80));
  std::int32_t position = 0;
  ReadPosition(position);
  EXPECT_EQ(position, 179);
  invertADC = false;
  ReadPosition(position);
  EXPECT_EQ(position, 181);
}

TEST_F(MotionTest, ReadPositionFailsWhenTheModuleIsSilent) {
  OpenSim();
  sim->SetAnswering(false);
  std::int32_t position = 0;
  EXPECT_FALSE(ReadPosition(position));
}

enum class Op { Off, Right, Left };

// The switch has no default, so compilers can warn when an Op is added without a case; a value
// outside the enum ends in the false below.
bool RunOp(Op op) {
  switch (op) {
    case Op::Off: return MotorOff();
    case Op::Right: return MotorRight();
    case Op::Left: return MotorLeft();
  }
  return false;
}

void PrintTo(Op op, std::ostream* os) {
  *os << (op == Op::Off ? "MotorOff" : op == Op::Right ? "MotorRight" : "MotorLeft");
}

struct DriveCase {
  // Becomes the suffix of the test name, so it must be unique in the list and hold only letters,
  // digits and underscores.
  const char* name;
  std::uint8_t latch;  // port 1 before the operation
  bool invertDir;
  std::uint8_t rightPattern;
  Op op;
  std::uint8_t written;
  // The letter follows the commanded direction, not the pattern: an inverted MotorRight writes the
  // left bits but still stores 'R'.
  char state;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

class DriveTest : public MotionTest, public ::testing::WithParamInterface<DriveCase> {};

// Only the drive bits 1 and 3 are replaced; the pattern is merged in whole.
TEST_P(DriveTest, MergesPatternIntoPortOne) {
  const DriveCase c = GetParam();
  OpenSim();
  ASSERT_TRUE(WriteDevicePort(1, c.latch));
  // Setting up the latch is itself a port-1 write; without clearing it the count of one below
  // would not hold.
  sim->ClearPort1Writes();
  invertDir = c.invertDir;
  MOTOR_Right = c.rightPattern;
  // No operation stores '?', so the final check proves that the state was set by this call.
  MotorState = '?';
  EXPECT_TRUE(RunOp(c.op));
  const auto writes = sim->Port1Writes();
  // Fatal on purpose: with no write recorded, writes[0] would read past the end of the vector.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, c.written);
  EXPECT_EQ(MotorState.load(), c.state);
}

// The written byte is the latch with bits 1 and 3 cleared, or-ed with the pattern. Right from 0xFF
// is 0xF5 | 0x08 = 0xFD; left uses the other drive bit, 0xF5 | 0x02 = 0xF7; off sets both, so 0x51
// becomes 0x5B.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DriveTest,
    ::testing::Values(DriveCase{"RightFromFF", 0xFF, false, 0x08, Op::Right, 0xFD, 'R'},
                      DriveCase{"LeftFromFF", 0xFF, false, 0x08, Op::Left, 0xF7, 'L'},
                      DriveCase{"OffFromFF", 0xFF, false, 0x08, Op::Off, 0xFF, 'S'},
                      DriveCase{"InvertedRight", 0xFF, true, 0x08, Op::Right, 0xF7, 'R'},
                      DriveCase{"InvertedLeft", 0xFF, true, 0x08, Op::Left, 0xFD, 'L'},
                      DriveCase{"RightFrom00", 0x00, false, 0x08, Op::Right, 0x08, 'R'},
                      DriveCase{"OffKeepsOtherBits", 0x51, false, 0x08, Op::Off, 0x5B, 'S'},
                      DriveCase{"WidePatternMergedWhole", 0x00, false, 0x18, Op::Right, 0x18, 'R'}),
    [](const auto& info) { return std::string(info.param.name); });

class SilentDriveTest : public MotionTest, public ::testing::WithParamInterface<Op> {};

// A port-1 read that fails makes the operation do nothing at all.
TEST_P(SilentDriveTest, DoesNothingWhenPortOneCannotBeRead) {
  OpenSim();
  sim->SetAnswering(false);
  // Differs from the letters that MotorOff and MotorRight store, so a state changed before the
  // failed read shows up.
  MotorState = 'L';
  EXPECT_FALSE(RunOp(GetParam()));
  EXPECT_TRUE(sim->Port1Writes().empty());
  EXPECT_EQ(MotorState.load(), 'L');
}

INSTANTIATE_TEST_SUITE_P(Ops, SilentDriveTest, ::testing::Values(Op::Off, Op::Right, Op::Left));

// No simulator is opened first, so InitMotor fails and the calls after it run without a device.
// The state must still be 'S' at the end, as a MotorRight that failed may not leave 'R' behind.
TEST_F(MotionTest, WithoutDeviceEveryOperationFails) {
  EXPECT_FALSE(InitMotor(&sink));
  std::int32_t position = 0;
  EXPECT_FALSE(ReadPosition(position));
  EXPECT_FALSE(MotorRight());
  EXPECT_EQ(MotorState.load(), 'S');
}

}  // namespace
}  // namespace motiontest
