// The simulated module's rotator habits (start lag, slowing coast, gear play) on a clock
// that moves only when told: each case drives a script of latch values and reads the
// shaft's angle and speed at the end.
#include "simmodule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kUp = 0x08, kDown = 0x02, kOff = 0x0A;

struct Step {
  std::uint8_t latch;
  std::chrono::milliseconds hold;
};

struct HabitCase {
  const char* name;
  SimRotatorHabits habits;
  std::vector<Step> script;
  double angle;  // the shaft after the script, from 180 at 6 degrees per second
  double speed;  // its speed then
};
void PrintTo(const HabitCase& c, std::ostream* os) { *os << c.name; }

class RotatorHabits : public ::testing::TestWithParam<HabitCase> {};

bool WriteLatch(SimModule& module, std::uint8_t value) {
  const std::uint8_t block[4] = {0x15, 1, value, 0};
  std::uint8_t answer[4];
  return module.IoControl(4, block, 4, answer, 4);
}

TEST_P(RotatorHabits, ShaftFollowsTheScript) {
  const auto clock = std::make_shared<ManualClock>();
  SimModule module(clock, SimModuleConfig{6.0, 25ms, 180.0, GetParam().habits});
  for (const Step& step : GetParam().script) {
    ASSERT_TRUE(WriteLatch(module, step.latch));
    clock->Advance(step.hold);
  }
  EXPECT_NEAR(module.ShaftAngle(), GetParam().angle, 1e-9);
  EXPECT_NEAR(module.ShaftSpeed(), GetParam().speed, 1e-9);
}

const SimRotatorHabits kLag{300ms, 0ms, 0.0};
const SimRotatorHabits kCoast{0ms, 1500ms, 0.0};
const SimRotatorHabits kPlay{0ms, 0ms, 1.0};
const SimRotatorHabits kTypical{300ms, 1500ms, 1.0};

INSTANTIATE_TEST_SUITE_P(
    Scripts, RotatorHabits,
    ::testing::Values(
        // Off: the small motor, 25 ms of run-on at full speed.
        HabitCase{"off", {}, {{kUp, 1000ms}, {kOff, 1000ms}}, 186.15, 0.0},
        HabitCase{"lag_holds_the_shaft", kLag, {{kUp, 290ms}}, 180.0, 0.0},
        HabitCase{"lag_then_full_speed", kLag, {{kUp, 1300ms}}, 186.0, 6.0},
        HabitCase{"lag_again_after_a_stop", kLag,
                  {{kUp, 1300ms}, {kOff, 1000ms}, {kUp, 200ms}}, 186.15, 0.0},
        // Slowing evenly from 6 deg/s over 1.5 s: 4.5 degrees in all; halfway it has
        // covered 3.375 and turns at 3 deg/s.
        HabitCase{"coast_halfway", kCoast, {{kUp, 1000ms}, {kOff, 750ms}}, 189.375, 3.0},
        HabitCase{"coast_to_rest", kCoast, {{kUp, 1000ms}, {kOff, 5000ms}}, 190.5, 0.0},
        // Driving again during a coast (2.5 degrees so far): without a lag the motor has
        // the shaft at once.
        HabitCase{"drive_ends_the_coast", kCoast,
                  {{kUp, 1000ms}, {kOff, 500ms}, {kDown, 1000ms}}, 182.5, -6.0},
        // Gear play: a reversal first takes up 1 degree without turning the shaft; the
        // same direction again does not, and the first drive of all finds the gear engaged.
        HabitCase{"play_on_reversal", kPlay, {{kUp, 1000ms}, {kDown, 1000ms}}, 181.0, -6.0},
        HabitCase{"play_holds_the_shaft", kPlay, {{kUp, 1000ms}, {kDown, 100ms}}, 186.0, 0.0},
        HabitCase{"no_play_same_way", kPlay, {{kUp, 1000ms}, {kOff, 500ms}, {kUp, 1000ms}}, 192.15, 6.0},
        // The typical rotator: 300 ms lag, 1.5 s coast, 1 degree of play.
        HabitCase{"typical_move_up", kTypical, {{kUp, 2000ms}, {kOff, 2000ms}}, 194.7, 0.0},
        // The shaft coasts on through the lag of a reversal (0.3 s of the coast: 1.62
        // degrees), then the motor takes up the play (1 of its 4.2 degrees) and turns it
        // back: 190.2 + 1.62 - 3.2.
        HabitCase{"typical_reversal_coasts_through_the_lag", kTypical,
                  {{kUp, 2000ms}, {kDown, 1000ms}}, 188.62, -6.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RotatorHabitsRecord, EveryWriteCarriesTheShaftSpeedThen) {
  const auto clock = std::make_shared<ManualClock>();
  SimModule module(clock, SimModuleConfig{6.0, 25ms, 180.0, kTypical});
  ASSERT_TRUE(WriteLatch(module, kUp));
  clock->Advance(1000ms);
  ASSERT_TRUE(WriteLatch(module, kOff));
  clock->Advance(750ms);
  ASSERT_TRUE(WriteLatch(module, kDown));
  const auto writes = module.Port1Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_DOUBLE_EQ(writes[0].shaftSpeed, 0.0);
  EXPECT_DOUBLE_EQ(writes[1].shaftSpeed, 6.0);
  EXPECT_NEAR(writes[2].shaftSpeed, 3.0, 1e-9);  // a reversal while the shaft still turns
}

TEST(RotatorHabitsRecord, SetHabitsTakesEffectFromNow) {
  const auto clock = std::make_shared<ManualClock>();
  SimModule module(clock, SimModuleConfig{6.0, 25ms, 180.0});
  EXPECT_FALSE(module.Habits().Any());
  module.SetHabits(kLag);
  ASSERT_TRUE(WriteLatch(module, kUp));
  clock->Advance(1300ms);
  EXPECT_NEAR(module.ShaftAngle(), 186.0, 1e-9);
  module.SetHabits({});
  clock->Advance(1000ms);
  EXPECT_NEAR(module.ShaftAngle(), 192.0, 1e-9);
}

}  // namespace
