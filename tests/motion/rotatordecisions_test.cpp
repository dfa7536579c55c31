// The decisions that suit a real rotator, each on a virtual clock as a table of steps:
// rest, the reversal delay, coast compensation, the tracking deadband, park when idle.
// With their defaults each decides as though it were not there.
#include <gtest/gtest.h>

#include <vector>

#include "coastcompensation.h"
#include "idlepark.h"
#include "restwatch.h"
#include "reversaldelay.h"
#include "trackingdeadband.h"

using namespace std::chrono_literals;
using motinter::CoastCompensation;
using motinter::CoastSettings;
using motinter::DeadbandSettings;
using motinter::IdlePark;
using motinter::ParkSettings;
using motinter::RestSettings;
using motinter::RestWatch;
using motinter::ReversalDelay;
using motinter::ReversalSettings;

namespace {

std::chrono::nanoseconds Ms(int ms) { return std::chrono::milliseconds(ms); }

// ---- Rest: one reading per pass; at rest after each? ----
struct Reading {
  int ms;
  std::int32_t position;
  bool atRest;
};

TEST(RestWatchTable, RestsOnceTheReadingHoldsForTheSettlingTime) {
  struct Case {
    int settleMs;
    std::vector<Reading> passes;
  };
  const std::vector<Case> cases = {
      // A slow shaft: its reading holds for 200 ms while it turns, then changes.
      {500, {{0, 100, false}, {50, 100, false}, {200, 100, false}, {250, 101, false},
             {700, 101, false}, {750, 101, true}, {800, 101, true}, {850, 102, false}}},
      // Settling time 0: the same reading as on the previous pass.
      {0, {{0, 100, false}, {50, 100, true}, {100, 101, false}, {150, 101, true}}},
      // A reading back at an earlier value starts afresh.
      {100, {{0, 5, false}, {100, 5, true}, {150, 6, false}, {200, 5, false}, {300, 5, true}}},
  };
  for (const Case& c : cases) {
    RestWatch watch(Ms(c.settleMs));
    EXPECT_FALSE(watch.AtRest(Ms(0)));
    for (const Reading& r : c.passes) {
      watch.Reading(Ms(r.ms), r.position);
      EXPECT_EQ(watch.AtRest(Ms(r.ms)), r.atRest) << "settle " << c.settleMs << " at " << r.ms;
    }
    watch.Reset();
    EXPECT_FALSE(watch.AtRest(Ms(100000)));
  }
}

TEST(RestWatchTable, InTolerancePassesCountOnlyAtRestWhenEndAtRestIsOn) {
  RestWatch watch(Ms(500));
  watch.Reading(Ms(0), 88);  // just switched off in the tolerance: still coasting
  EXPECT_TRUE(TolerancePassCounts(RestSettings{}, watch, Ms(0)));  // off: every in-tolerance pass counts
  const RestSettings on{500, true};
  EXPECT_FALSE(TolerancePassCounts(on, watch, Ms(0)));
  watch.Reading(Ms(600), 88);
  EXPECT_TRUE(TolerancePassCounts(on, watch, Ms(600)));
  EXPECT_EQ((RestSettings{-5, true}.Held().settleTimeMs), 0);
  EXPECT_EQ((RestSettings{20000, true}.Held().settleTimeMs), RestSettings::kMaxSettleTimeMs);
}

// ---- Reversal delay: drives applied after passes, and questions in between. ----
struct ReversalStep {
  int ms;
  char what;  // 'D': the drive after a pass is `direction`; '?': may it start `direction`?
  int direction;
  bool atRest;
  bool may;
};

TEST(ReversalDelayTable, OppositeDirectionWaitsForTheDelayAndRest) {
  struct Case {
    const char* name;
    int delayMs;
    std::vector<ReversalStep> steps;
  };
  const std::vector<Case> cases = {
      {"off: a reversal on the next pass", 0,
       {{0, 'D', +1, false, true}, {1000, 'D', 0, false, true}, {1050, '?', -1, false, true},
        {1050, '?', +1, false, true}}},
      {"first drive either way", 1000, {{0, '?', -1, false, true}, {0, '?', +1, false, true}}},
      {"delay, then rest", 1000,
       {{0, 'D', +1, false, true}, {2000, 'D', 0, false, true},
        {2050, '?', -1, true, false},   // too soon, though the reading rests
        {2999, '?', -1, true, false},
        {3000, '?', -1, false, false},  // late enough, but the shaft still turns
        {3000, '?', -1, true, true},
        {2050, '?', +1, false, true}}},  // the same direction again at any time
      {"never straight from one drive to the other", 1000,
       {{0, 'D', -1, false, true}, {5000, '?', +1, true, false}, {5000, '?', -1, false, true},
        {5000, '?', 0, false, true}}},
      {"a reversal that came counts from its own off", 500,
       {{0, 'D', +1, false, true}, {100, 'D', 0, false, true}, {700, 'D', -1, false, true},
        {800, 'D', 0, false, true}, {900, '?', +1, true, false}, {1300, '?', +1, true, true},
        {900, '?', -1, false, true}}},
  };
  for (const Case& c : cases) {
    ReversalDelay delay(ReversalSettings{c.delayMs});
    for (const ReversalStep& s : c.steps) {
      if (s.what == 'D') {
        delay.Drive(Ms(s.ms), s.direction);
      } else {
        EXPECT_EQ(delay.MayStart(Ms(s.ms), s.direction, s.atRest), s.may)
            << c.name << ": " << s.direction << " at " << s.ms << (s.atRest ? " at rest" : "");
      }
    }
  }
  EXPECT_EQ(ReversalSettings{-1}.Held().delayMs, 0);
  EXPECT_EQ(ReversalSettings{70000}.Held().delayMs, ReversalSettings::kMaxDelayMs);
}

// ---- Coast compensation ----
TEST(CoastCompensationTable, SwitchesOffWithinTheExpectedCoastOnceTheShaftTurns) {
  struct Case {
    CoastSettings settings;
    int direction;
    double remaining;
    bool turning;
    bool off;
  };
  for (const Case& c : {
           Case{{0, 0}, +1, 0.5, true, false},  // off
           Case{{4, 0}, +1, 4.0, true, true},
           Case{{4, 0}, -1, 3.0, true, true},
           Case{{4, 0}, +1, 4.1, true, false},
           Case{{4, 0}, +1, 2.0, false, false},  // still in its start lag: no coast yet
           Case{{4, 0}, 0, 2.0, true, false},
           Case{{0, 3}, +1, 0.5, true, false},   // learning, nothing learned yet: 0
       }) {
    const CoastCompensation compensation(c.settings);
    EXPECT_EQ(compensation.SwitchOffEarly(c.direction, c.remaining, c.turning), c.off)
        << c.settings.angle << "/" << c.settings.learnMoves << " dir " << c.direction
        << " remaining " << c.remaining;
  }
}

TEST(CoastCompensationTable, LearnsTheMeanOfRecentCoastsInEachDirection) {
  CoastCompensation compensation(CoastSettings{3, 2});
  EXPECT_DOUBLE_EQ(compensation.Expected(+1), 3.0);  // the configured angle, until measured
  struct Coast {
    int direction;
    double off, coasting, rest;  // readings: at the off, while coasting, at rest
    double measured, expectedRight, expectedLeft;
  };
  for (const Coast& c : {
           Coast{+1, 100, 102, 104.5, 4.5, 4.5, 3.0},
           Coast{+1, 200, 203, 205.5, 5.5, 5.0, 3.0},
           Coast{+1, 300, 301, 303.5, 3.5, 4.5, 3.0},  // the last two only
           Coast{-1, 100, 98, 96.0, 4.0, 4.5, 4.0},
           Coast{-1, 50, 50, 50.5, 0.0, 4.5, 2.0},     // play pulled it back: no coast
       }) {
    compensation.MotorOff(c.direction, c.off);
    EXPECT_FALSE(compensation.MayStart());  // the coast is being measured
    EXPECT_FALSE(compensation.Reading(c.coasting, false));
    const auto measured = compensation.Reading(c.rest, true);
    ASSERT_TRUE(measured);
    EXPECT_DOUBLE_EQ(*measured, c.measured);
    EXPECT_DOUBLE_EQ(*compensation.LastMeasured(), c.measured);
    EXPECT_TRUE(compensation.MayStart());
    EXPECT_FALSE(compensation.Reading(c.rest, true));  // once
    EXPECT_DOUBLE_EQ(compensation.Expected(+1), c.expectedRight);
    EXPECT_DOUBLE_EQ(compensation.Expected(-1), c.expectedLeft);
  }
  // The configured angle alone learns nothing, though it measures.
  CoastCompensation fixed(CoastSettings{4, 0});
  fixed.MotorOff(+1, 10);
  EXPECT_DOUBLE_EQ(*fixed.Reading(19, true), 9.0);
  EXPECT_DOUBLE_EQ(fixed.Expected(+1), 4.0);
  EXPECT_EQ((CoastSettings{200, 99}.Held().angle), CoastSettings::kMaxAngle);
  EXPECT_EQ((CoastSettings{-1, -1}.Held().learnMoves), 0);
}

// ---- Tracking deadband ----
TEST(TrackingDeadbandTable, TargetsNearTheRunningTargetOrARestingShaftStartNoMove) {
  struct Case {
    int band, target;
    std::optional<std::int32_t> running, resting;
    bool starts;
  };
  for (const Case& c : {
           Case{0, 91, 90, std::nullopt, true},  // off: as without it
           Case{0, 90, std::nullopt, 90, true},
           Case{3, 93, 90, std::nullopt, false},
           Case{3, 87, 90, std::nullopt, false},
           Case{3, 94, 90, std::nullopt, true},
           Case{3, 92, std::nullopt, 90, false},
           Case{3, 86, std::nullopt, 90, true},
           Case{3, 91, std::nullopt, std::nullopt, true},  // turning, no move: a move
           Case{3, 91, 200, 90, true},  // a move runs elsewhere: its target counts
           Case{99, 120, 90, std::nullopt, false},  // held within 30
           Case{99, 121, 90, std::nullopt, true},
       }) {
    EXPECT_EQ(DeadbandStartsMove(DeadbandSettings{c.band}, c.target, c.running, c.resting),
              c.starts)
        << "band " << c.band << " target " << c.target;
  }
}

// ---- Park when idle: checks now and then ----
TEST(IdleParkTable, ParksAfterTheIdleTimeAndSaysWhy) {
  struct Check {
    int minute;
    bool moveRunning;
    int clients;
    std::optional<std::int32_t> position;
    bool parks;
  };
  struct Case {
    const char* name;
    ParkSettings settings;
    std::vector<Check> checks;
  };
  const std::vector<Case> cases = {
      {"off", {0, 0}, {{0, false, 0, 90, false}, {100000, false, 0, 90, false}}},
      {"idle long enough", {30, 0},
       {{29, false, 0, 90, false}, {30, false, 0, 90, true}, {31, false, 0, 90, false}}},
      {"a move or a client restarts the idle time", {30, 0},
       {{20, true, 0, 90, false}, {49, false, 0, 90, false}, {50, false, 1, 90, false},
        {79, false, 0, 90, false}, {80, false, 0, 90, true}}},
      {"already parked", {10, 180},
       {{10, false, 0, 182, false}, {20, false, 0, 184, true}}},
      {"module silent: nothing started", {10, 0},
       {{10, false, 0, std::nullopt, false}, {11, false, 0, 90, true}}},
  };
  for (const Case& c : cases) {
    IdlePark park(c.settings, Ms(0));
    for (const Check& k : c.checks) {
      const auto text =
          park.Check(std::chrono::minutes(k.minute), k.moveRunning, k.clients, k.position, 3);
      EXPECT_EQ(text.has_value(), k.parks) << c.name << " at minute " << k.minute;
      if (text) {
        EXPECT_EQ(*text, "Parken: " + std::to_string(c.settings.afterMinutes) +
                             " min ohne Fahrt und ohne verbundenen Client - fahre auf "
                             "ParkAzimuth " + std::to_string(c.settings.azimuth));
      }
    }
  }
  EXPECT_EQ((ParkSettings{5000, 0}.Held().afterMinutes), ParkSettings::kMaxAfterMinutes);
}

// With every setting at its default, each decision is the one the loop takes without it.
TEST(RotatorDecisionDefaults, EachDecidesAsThoughItWereNotThere) {
  EXPECT_FALSE(RestSettings{}.endAtRest);
  EXPECT_EQ(ReversalSettings{}.delayMs, 0);
  EXPECT_FALSE(CoastSettings{}.On());
  EXPECT_EQ(DeadbandSettings{}.degrees, 0);
  EXPECT_EQ(ParkSettings{}.afterMinutes, 0);

  RestWatch watch(Ms(RestSettings{}.settleTimeMs));
  ReversalDelay delay(ReversalSettings{});
  CoastCompensation coast(CoastSettings{});
  IdlePark park(ParkSettings{}, Ms(0));
  int direction = +1;
  for (int pass = 0; pass < 200; ++pass) {
    const auto now = Ms(pass * 50);
    watch.Reading(now, pass % 7);  // a reading that never rests
    EXPECT_TRUE(TolerancePassCounts(RestSettings{}, watch, now));
    delay.Drive(now, direction);
    EXPECT_TRUE(delay.MayStart(now, -direction, false));
    if (pass % 3 == 0) coast.MotorOff(direction, pass);
    EXPECT_TRUE(coast.MayStart());
    EXPECT_FALSE(coast.SwitchOffEarly(direction, 0.0, true));
    EXPECT_TRUE(DeadbandStartsMove(DeadbandSettings{}, pass, pass, pass));
    EXPECT_FALSE(park.Check(std::chrono::hours(pass), false, 0, 90, 3));
    direction = pass % 5 == 0 ? -direction : direction;
  }
}

}  // namespace
