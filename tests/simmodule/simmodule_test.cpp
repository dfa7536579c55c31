// The simulated module's physics and driver boundary, on a clock that moves only when told.
#include "simmodule.h"

#include <gtest/gtest.h>

#include "inttext.h"

#include <array>
#include <cmath>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The control code that `IoControl` accepts; the malformed-request table shows that 5 is refused
// with an otherwise good block.
constexpr std::uint32_t kCode = 4;

// Each test gets a fresh clock and module, so latch, angle and write record never carry over from
// one test to the next.
class SimModuleTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Members are built in declaration order, so `clock` must stay above `module`, which takes it.
  // The values are 40 degrees per second, 25 ms of run-on and a start at 180, so one second of
  // driving up ends at 220.
  SimModule module{clock, SimModuleConfig{40.0, 25ms, 180.0}};

  // Returns whether the module accepted the write; the answer bytes are not looked at here,
  // AnswerBuffersAreCleared does that.
  bool Write(std::uint8_t port, std::uint8_t value) {
    const std::uint8_t block[4] = {0x15, port, value, 0};
    std::uint8_t answer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    return module.IoControl(kCode, block, 4, answer, 4);
  }
  // The value of `port`, or -1 when the module refused the read.
  int Read(std::uint8_t port) {
    // The last two bytes must be zero in a read: the module refuses a value in byte 2 or anything
    // in byte 3.
    const std::uint8_t block[4] = {0x14, port, 0, 0};
    std::uint8_t answer[2] = {0xEE, 0xEE};
    // The reading is in the second answer byte. Widened to int it lies in 0..255, so -1 cannot be
    // mistaken for a reading.
    return module.IoControl(kCode, block, 4, answer, 2) ? answer[1] : -1;
  }
  // Moves time for every module built on `clock`, so a second module made inside a test advances
  // together with the fixture's.
  void Run(std::chrono::nanoseconds d) { clock->Advance(d); }
};

struct ConverterCase {
  double angle;
  int raw;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// its type; without it a failing case would print as raw bytes.
void PrintTo(const ConverterCase& c, std::ostream* os) { *os << c.angle << "deg"; }

class ConverterMapping : public SimModuleTest,
                         public ::testing::WithParamInterface<ConverterCase> {};

// Expected raw is 255 minus the rounded angle * 255 / 360, with the angle first held to 0..360.
// For 90 degrees that is 63.75, rounded to 64, so 191.
TEST_P(ConverterMapping, RawIsInvertedScaledAngle) {
  module.SetShaftAngle(GetParam().angle);
  EXPECT_EQ(Read(0), GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, ConverterMapping,
    ::testing::Values(ConverterCase{0.0, 255}, ConverterCase{360.0, 0},
                      ConverterCase{180.0, 127},  // 127.5 counts, ties to even: 128
                      ConverterCase{90.0, 191}, ConverterCase{1.0, 254},
                      ConverterCase{-30.0, 255},   // below the end stop
                      ConverterCase{500.0, 0}));   // beyond the end stop

// The bowed potentiometer: the reading leaves the angle most in the middle of the travel
// and meets it at both ends; off, every angle reads exactly as the linear one.
TEST(SimPotentiometerTest, BowedReadingMeetsTheLinearOneAtTheEnds) {
  const auto clock = std::make_shared<ManualClock>();
  // Builds a new module for every reading, so no state passes between angles; the clock never
  // moves and the shaft stays at `startAngle`.
  const auto raw = [&clock](double bow, double angle) {
    SimModuleConfig config;
    config.startAngle = angle;
    config.potentiometerBow = bow;
    SimModule module(clock, config);
    const std::uint8_t block[4] = {0x14, 0, 0, 0};
    std::uint8_t answer[2] = {0, 0};
    EXPECT_TRUE(module.IoControl(kCode, block, 4, answer, 2));
    return int(answer[1]);
  };
  // 7.5 is exact in binary, so the sum hits 360.0 exactly and the upper end is tested too.
  for (double angle = 0.0; angle <= 360.0; angle += 7.5)
    EXPECT_EQ(raw(0.0, angle), 255 - RoundEven(angle * 255.0 / 360.0)) << angle;
  EXPECT_EQ(raw(20.0, 0.0), 255);
  EXPECT_EQ(raw(20.0, 360.0), 0);
  EXPECT_EQ(raw(20.0, 180.0), 255 - RoundEven(200.0 * 255.0 / 360.0));  // 20 degrees ahead
  // The expected lead fits bow * sin(angle / 2): full at 180, sqrt(0.5) of it at 90, nothing at 0
  // or 360. Here 90 - 14.14 is 75.86 degrees, 54 counts, so raw 201 against 191 without a bow.
  EXPECT_EQ(raw(-20.0, 90.0), 255 - RoundEven((90.0 - 20.0 * std::sqrt(0.5)) * 255.0 / 360.0));
  EXPECT_EQ(raw(500.0, 180.0), 255 - RoundEven(270.0 * 255.0 / 360.0));  // held at 90
  // Starts above the highest reading so that the first comparison passes. Equal neighbours are
  // allowed because 361 angles share 256 counts; a rise would mean the bow had folded the curve
  // back.
  int previous = 256;
  for (double angle = 0.0; angle <= 360.0; angle += 1.0) {  // still one reading per angle
    EXPECT_LE(raw(90.0, angle), previous) << angle;
    previous = raw(90.0, angle);
  }
}

// Half a second at 40 degrees per second turns the shaft from 180 to 200, so raw falls from 127 to
// 113 and the host's whole-number position goes from 180 to 200.
TEST_F(SimModuleTest, DrivingUpMakesTheHostsInvertedPositionGrow) {
  // The host's defaults: right = 0x08, position = (255 - raw) * 360 / 255.
  const int before = Read(0);
  ASSERT_TRUE(Write(1, 0x08));
  Run(500ms);
  const int after = Read(0);
  EXPECT_GT((255 - after) * 360 / 255, (255 - before) * 360 / 255);
}

struct DriveCase {
  std::uint8_t latch;
  double angleAfterOneSecond;
};
void PrintTo(const DriveCase& c, std::ostream* os) { *os << "latch" << int{c.latch}; }

class DriveBits : public SimModuleTest, public ::testing::WithParamInterface<DriveCase> {};

// Bit 3 alone drives up, bit 1 alone drives down; both or neither leave the shaft at rest. 0xF7
// lacks only bit 3, so it drives down, while 0x05 has neither drive bit.
TEST_P(DriveBits, OnlyBitThreeOrBitOneAloneDrives) {
  ASSERT_TRUE(Write(1, GetParam().latch));
  Run(1s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), GetParam().angleAfterOneSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, DriveBits,
    ::testing::Values(DriveCase{0x08, 220.0}, DriveCase{0x02, 140.0},
                      DriveCase{0xF8, 220.0},  // other bits do not matter
                      DriveCase{0xF7, 140.0}, DriveCase{0x0A, 180.0}, DriveCase{0xFF, 180.0},
                      DriveCase{0x00, 180.0}, DriveCase{0x05, 180.0}));

TEST_F(SimModuleTest, SpeedFollowsConfigurationAndIntegratesAcrossPolls) {
  // Starts at 0 with no run-on, on the fixture's clock, so `Run` moves this module as well.
  SimModule fast(clock, SimModuleConfig{90.0, 0ms, 0.0});
  const std::uint8_t up[4] = {0x15, 1, 0x08, 0};
  std::uint8_t answer[4];
  ASSERT_TRUE(fast.IoControl(kCode, up, 4, answer, 4));
  for (int i = 0; i < 20; ++i) {  // polled every 50 ms, as the motion loop does
    Run(50ms);
    // The expected angle is counted from the start, 4.5 degrees per poll, so anything lost at a
    // poll would add up and show. The tolerance covers floating-point rounding over the steps.
    EXPECT_NEAR(fast.ShaftAngle(), 90.0 * 0.05 * (i + 1), 1e-9);
  }
}

// The run-on is 25 ms at 40 degrees per second, 1 degree in all. Reading the angle 10 ms into it,
// at 0.4 degrees, must not restart or shorten the rest.
TEST_F(SimModuleTest, RunsOnInTheLastDirectionAfterTheDriveStops) {
  ASSERT_TRUE(Write(1, 0x02));
  Run(1s);
  ASSERT_TRUE(Write(1, 0x00));
  Run(10ms);
  EXPECT_NEAR(module.ShaftAngle(), 140.0 - 0.4, 1e-9);  // still coasting
  Run(1s);
  EXPECT_NEAR(module.ShaftAngle(), 140.0 - 1.0, 1e-9);  // 25 ms of run-on, then rest
}

// 0x0A sets both drive bits, yet the shaft runs on upwards, the way it was last driven: 220 plus 1
// degree.
TEST_F(SimModuleTest, BothBitsSetStopsTheDriveAndRunsOnToo) {
  ASSERT_TRUE(Write(1, 0x08));
  Run(1s);
  ASSERT_TRUE(Write(1, 0x0A));
  Run(1s);
  EXPECT_NEAR(module.ShaftAngle(), 221.0, 1e-9);
}

TEST_F(SimModuleTest, NewDriveEndsTheRunOn) {
  ASSERT_TRUE(Write(1, 0x08));
  Run(1s);
  ASSERT_TRUE(Write(1, 0x00));
  // Comes at the same clock time as the stop, so none of the run-on has happened: 220 minus 40 is
  // 180, where a run-on still being added would show as a difference.
  ASSERT_TRUE(Write(1, 0x02));
  Run(1s);
  EXPECT_NEAR(module.ShaftAngle(), 180.0, 1e-9);
}

// A run-on that survived the new angle would end at 91 instead of 90.
TEST_F(SimModuleTest, SettingTheAngleEndsTheRunOn) {
  ASSERT_TRUE(Write(1, 0x08));
  Run(1s);
  ASSERT_TRUE(Write(1, 0x00));
  module.SetShaftAngle(90.0);
  Run(1s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 90.0);
}

TEST_F(SimModuleTest, EndStopsHoldTheShaftWithoutStoringOvertravel) {
  module.SetShaftAngle(350.0);
  ASSERT_TRUE(Write(1, 0x08));
  // Unchecked, the shaft would reach 430. If that overtravel were kept, the half second down below
  // would leave it at 410, still held at 360, instead of at 340.
  Run(2s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 360.0);
  EXPECT_EQ(Read(0), 0);
  ASSERT_TRUE(Write(1, 0x02));
  Run(500ms);
  EXPECT_NEAR(module.ShaftAngle(), 340.0, 1e-9);

  // The latch still holds 0x02 and setting the angle does not stop the drive, so the shaft goes on
  // down into the lower stop.
  module.SetShaftAngle(10.0);
  Run(2s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 0.0);
  EXPECT_EQ(Read(0), 255);
  ASSERT_TRUE(Write(1, 0x00));  // run-on against the stop goes nowhere
  Run(1s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 0.0);
}

TEST_F(SimModuleTest, LatchReadsBackAsWrittenAndStartsCleared) {
  EXPECT_EQ(Read(1), 0x00);
  // This pattern has both drive bits set along with others, so it shows that the whole byte is
  // kept, not just the bits that matter to the motor.
  ASSERT_TRUE(Write(1, 0x5A));
  EXPECT_EQ(Read(1), 0x5A);
  EXPECT_EQ(module.Latch(), 0x5A);
}

TEST_F(SimModuleTest, AnswerBuffersAreCleared) {
  const std::uint8_t write[4] = {0x15, 1, 0x08, 0};
  std::array<std::uint8_t, 4> writeAnswer{0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_TRUE(module.IoControl(kCode, write, 4, writeAnswer.data(), 4));
  EXPECT_EQ(writeAnswer, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  const std::uint8_t read[4] = {0x14, 1, 0, 0};
  std::array<std::uint8_t, 2> readAnswer{0xEE, 0xEE};
  ASSERT_TRUE(module.IoControl(kCode, read, 4, readAnswer.data(), 2));
  // A read answer is a zero byte followed by the value, here the latch written just before.
  EXPECT_EQ(readAnswer, (std::array<std::uint8_t, 2>{0x00, 0x08}));
}

TEST_F(SimModuleTest, RecordsEveryAcceptedPort1WriteWithItsTime) {
  // Times are compared with this start, so the test does not depend on where the manual clock
  // begins.
  const auto start = clock->Now();
  Run(10ms);
  ASSERT_TRUE(Write(1, 0x08));
  Run(5ms);
  ASSERT_TRUE(Write(1, 0x00));
  EXPECT_FALSE(Write(0, 0x33));  // not port 1, not accepted
  module.SetAnswering(false);
  EXPECT_FALSE(Write(1, 0x02));  // refused, so not recorded
  module.SetAnswering(true);

  const auto writes = module.Port1Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value, 0x08);
  EXPECT_EQ(writes[0].time - start, 10ms);
  EXPECT_EQ(writes[1].value, 0x00);
  EXPECT_EQ(writes[1].time - start, 15ms);

  // Taking hands over the record and empties it; it still holds both writes here because
  // `Port1Writes` above leaves them in place.
  EXPECT_EQ(module.TakePort1Writes().size(), 2u);
  EXPECT_TRUE(module.Port1Writes().empty());
  ASSERT_TRUE(Write(1, 0x08));
  module.ClearPort1Writes();
  EXPECT_TRUE(module.Port1Writes().empty());
}

TEST_F(SimModuleTest, SilentModuleRefusesEverythingUntilItAnswersAgain) {
  ASSERT_TRUE(Write(1, 0x08));
  module.SetAnswering(false);
  EXPECT_FALSE(module.Answering());

  const std::uint8_t read[4] = {0x14, 0, 0, 0};
  std::uint8_t answer[2] = {0xEE, 0xEE};
  EXPECT_FALSE(module.IoControl(kCode, read, 4, answer, 2));
  EXPECT_EQ(answer[1], 0xEE);  // a refused request leaves the buffer alone
  // The stop does not get through, so the motor keeps driving during the silence, and the second
  // that follows takes the shaft to 220.
  EXPECT_FALSE(Write(1, 0x00));
  EXPECT_EQ(module.Latch(), 0x08);  // the motor keeps running on its last pattern

  Run(1s);
  module.SetAnswering(true);
  EXPECT_TRUE(module.Answering());
  EXPECT_NEAR(module.ShaftAngle(), 220.0, 1e-9);
  EXPECT_TRUE(Write(1, 0x00));
  EXPECT_EQ(Read(1), 0x00);
}

// One request with a single thing wrong. The null flags come last with defaults, so a row names
// them only when it needs them.
struct BadRequest {
  const char* what;
  std::uint32_t code;
  std::array<std::uint8_t, 4> block;
  std::uint32_t inSize;
  std::uint32_t outSize;
  bool nullIn = false;
  bool nullOut = false;
};
void PrintTo(const BadRequest& r, std::ostream* os) { *os << r.what; }

class MalformedRequest : public SimModuleTest, public ::testing::WithParamInterface<BadRequest> {};

// The refused writes carry 0x08, which would change both latch and record if one slipped through;
// `answer[1]` is where a reading would land.
TEST_P(MalformedRequest, IsRefusedAndChangesNothing) {
  const BadRequest& r = GetParam();
  std::uint8_t answer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_FALSE(module.IoControl(r.code, r.nullIn ? nullptr : r.block.data(), r.inSize,
                                r.nullOut ? nullptr : answer, r.outSize))
      << r.what;
  EXPECT_EQ(answer[1], 0xEE) << r.what;
  EXPECT_EQ(module.Latch(), 0x00) << r.what;
  EXPECT_TRUE(module.Port1Writes().empty()) << r.what;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedRequest,
    ::testing::Values(BadRequest{"other control code", 5, {0x15, 1, 0x08, 0}, 4, 4},
                      BadRequest{"short block", kCode, {0x15, 1, 0x08, 0}, 3, 4},
                      BadRequest{"long block", kCode, {0x15, 1, 0x08, 0}, 5, 4},
                      BadRequest{"no block", kCode, {0x15, 1, 0x08, 0}, 4, 4, true},
                      BadRequest{"unknown opcode", kCode, {0x16, 1, 0x08, 0}, 4, 4},
                      BadRequest{"byte 3 set", kCode, {0x15, 1, 0x08, 1}, 4, 4},
                      BadRequest{"write to converter", kCode, {0x15, 0, 0x08, 0}, 4, 4},
                      BadRequest{"write to port 2", kCode, {0x15, 2, 0x08, 0}, 4, 4},
                      BadRequest{"read of port 2", kCode, {0x14, 2, 0, 0}, 4, 2},
                      BadRequest{"read with a value", kCode, {0x14, 0, 7, 0}, 4, 2},
                      BadRequest{"read answer too small", kCode, {0x14, 0, 0, 0}, 4, 1},
                      BadRequest{"read without answer", kCode, {0x14, 0, 0, 0}, 4, 2, false,
                                 true}));

TEST_F(SimModuleTest, StateTextNamesAngleLatchDriveAndAnswering) {
  ASSERT_TRUE(Write(1, 0x08));
  Run(250ms);
  EXPECT_EQ(module.StateText(), "angle=190.0 latch=0x08 drive=up answering=1");
  module.SetAnswering(false);
  EXPECT_EQ(module.StateText(), "angle=190.0 latch=0x08 drive=up answering=0");
}

TEST_F(SimModuleTest, UnpluggedModuleRefusesEverythingUntilPluggedInAgain) {
  ASSERT_TRUE(Write(1, 0x08));
  module.SetPluggedIn(false);
  EXPECT_FALSE(module.PluggedIn());
  EXPECT_EQ(Read(0), -1);
  EXPECT_FALSE(Write(1, 0x0A));
  EXPECT_EQ(module.Latch(), 0x08);  // the motor keeps what it had
  module.SetPluggedIn(true);
  EXPECT_TRUE(Write(1, 0x0A));
}

// A blocked shaft gains nothing to make up later: after the block is lifted, 250 ms of drive add
// just 10 degrees, from 190 to 200.
TEST_F(SimModuleTest, BlockedShaftIsDrivenButDoesNotTurnNorRunOn) {
  ASSERT_TRUE(Write(1, 0x08));
  Run(250ms);  // turns freely up to the fault: 190
  module.SetBlocked(true);
  Run(1s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 190.0);
  EXPECT_EQ(module.Latch(), 0x08);  // still driven
  ASSERT_TRUE(Write(1, 0x0A));
  Run(1s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 190.0);
  EXPECT_EQ(module.StateText(), "angle=190.0 latch=0x0A drive=off answering=1 blocked=1");
  module.SetBlocked(false);
  ASSERT_TRUE(Write(1, 0x08));
  Run(250ms);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 200.0);
}

TEST_F(SimModuleTest, ConverterNoiseStaysWithinItsCountsAndRepeats) {
  const int clean = Read(0);
  module.SetConverterNoise(3);
  // Each read draws the next noise value, so the twin must be read exactly once for every read of
  // `module` to stay in step.
  SimModule twin{clock, SimModuleConfig{40.0, 25ms, 180.0}};
  twin.SetConverterNoise(3);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    const int noisy = Read(0);
    ASSERT_LE(std::abs(noisy - clean), 3) << i;
    seen.insert(noisy);
    const std::uint8_t block[4] = {0x14, 0, 0, 0};
    std::uint8_t answer[2] = {};
    ASSERT_TRUE(twin.IoControl(kCode, block, 4, answer, 2));
    EXPECT_EQ(answer[1], noisy) << "the same seed gives the same run";
  }
  // The clean reading is 127, far from 0 and 255, so no offset is cut off and all 2 * 3 + 1 values
  // can appear.
  EXPECT_EQ(seen.size(), 7u);  // every offset from -3 to +3 comes up
  EXPECT_EQ(module.FaultText(), " noise=3");
  module.SetConverterNoise(0);
  EXPECT_EQ(Read(0), clean);
}

TEST_F(SimModuleTest, NoiseIsHeldWithinTheConvertersRange) {
  module.SetShaftAngle(0);  // raw 255
  // Noise this large would mostly leave the 0..255 range if it were not held.
  module.SetConverterNoise(1000);
  for (int i = 0; i < 50; ++i) {
    const int raw = Read(0);
    EXPECT_GE(raw, 0);
    EXPECT_LE(raw, 255);
  }
}

TEST_F(SimModuleTest, StuckReadingKeepsItsValueWhileTheShaftTurns) {
  const int before = Read(0);
  module.SetReadingStuck(true);
  ASSERT_TRUE(Write(1, 0x08));
  Run(1s);
  EXPECT_DOUBLE_EQ(module.ShaftAngle(), 220.0);  // the shaft turns
  EXPECT_EQ(Read(0), before);                     // its reading does not
  EXPECT_EQ(module.FaultText(), " stuck=1");
  module.SetReadingStuck(false);
  // Once released, the reading follows the shaft at once, with no need to turn it further.
  EXPECT_EQ(Read(0), 255 - 156);  // 220 degrees are 155.8 counts
}

TEST_F(SimModuleTest, ConcurrentCallersSeeConsistentState) {
  // The window and motion threads call in at the same time.
  constexpr int kPerThread = 5000;
  auto hammer = [&](std::uint8_t pattern) {
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_TRUE(Write(1, pattern));
      // A refused read would give -1 and fail here.
      EXPECT_GE(Read(0), 0);
      clock->Advance(1us);
    }
  };
  std::thread a(hammer, 0x08), b(hammer, 0x02);
  a.join();
  b.join();
  // A write lost between the two threads would make the count fall short of 10000.
  EXPECT_EQ(module.Port1Writes().size(), 2u * kPerThread);
  const double angle = module.ShaftAngle();
  // The final angle depends on how the threads interleave, so only the end stops are checked.
  EXPECT_GE(angle, 0.0);
  EXPECT_LE(angle, 360.0);
}

}  // namespace
