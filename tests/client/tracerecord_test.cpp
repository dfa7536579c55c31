// The trace's record: which letters it tells from reports and replies, what it keeps,
// and its CSV.
#include "tracerecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step fed to the record: a report "#ist,soll" or a reply text, at `ms`.
struct Feed {
  // Counts for reports alone: AddReply takes no time, so on a reply step it only shows the place
  // in the order. Such a step ignores ist and soll as well.
  qint64 ms;
  int ist = 0, soll = 0;
  const char* reply = nullptr;
};

std::string Letters(const TraceRecord& r) {
  std::string out;
  for (const TracePoint& p : r.Points()) {
    out += p.letter ? p.letter : '.';
    if (p.end) out += '!';
  }
  return out;
}

// Keeps the record's state, so a test can change a setting between two calls and go on with the
// same points.
void FeedAll(TraceRecord& r, const std::vector<Feed>& feeds) {
  for (const Feed& f : feeds) {
    if (f.reply)
      r.AddReply(f.reply);
    else
      r.AddReport(f.ms, f.ist, f.soll);
  }
}

struct LetterCase {
  const char* name;
  std::vector<Feed> feeds;
  qint64 quietAt;       // EndMoveIfQuiet at this time (0: not called)
  std::string letters;  // '.' no letter, '!' after a move's end
};

TEST(TraceRecordTest, TellsTheLettersItCan) {
  // No tolerance is set here: with the default one, 86 against 90 gets no letter and 88 gets B. A
  // move that ends outside it gets r when the target is higher (360 of 400) and l when it is lower
  // (0 of -40). In the first case the quiet lasts 1300 - 200 = 1100 ms and ends the move; in the
  // second, 900 - 100 = 800 ms is too short.
  const std::vector<LetterCase> cases = {
      {"a move into the tolerance ends with B once quiet",
       {{0, 60, 90}, {50, 70, 90}, {100, 86, 90}, {150, 88, 90}, {200, 89, 90}},
       1300,
       "...BB!"},
      {"not yet quiet: no end", {{0, 60, 90}, {50, 70, 90}, {100, 88, 90}}, 900, "..B"},
      {"overshoot and hunting: in-band reports are B, the ones outside are not",
       {{0, 80, 90}, {50, 89, 90}, {100, 95, 90}, {150, 92, 90}, {200, 90, 90}},
       1300,
       ".B.BB!"},
      {"a move to the right limit ends r",
       {{0, 300, 400}, {50, 330, 400}, {100, 360, 400}},
       1200,
       "..r!"},
      {"a move to the left limit ends l",
       {{0, 60, -40}, {50, 30, -40}, {100, 0, -40}},
       1200,
       "..l!"},
      {"the next move's reply ends the one before",
       {{0, 60, 90}, {50, 88, 90}, {60, 0, 0, "ok Goto 200"}, {100, 95, 200}},
       0,
       ".B!."},
      {"ok, Links and ok, Rechts start moves too",
       {{0, 60, 90}, {10, 0, 0, "ok, Links"}, {20, 50, 0}, {30, 0, 0, "ok, Rechts"}, {40, 60, 360}},
       0,
       ".l!."},
      {"a lone report, the answer to P, is no move",
       {{0, 180, 0}, {10, 0, 0, "ok Goto 90"}},
       1300,
       "."},
      {"a move the host's window started shows as a turning shaft",
       {{0, 180, 0}, {5000, 175, 90}, {5050, 120, 90}, {5100, 91, 90}},
       6200,
       "...B!"},
      {"a stop makes the move's last report and the command's own S",
       {{0, 60, 200}, {50, 80, 200}, {60, 0, 0, "ok, Stop R80"}, {70, 80, 200}},
       1300,
       ".S!S!"},
      {"a stop whose own report never came leaves nothing pending for the next move",
       {{0, 60, 200}, {50, 80, 200}, {60, 0, 0, "ok, Stop R80"}, {70, 0, 0, "ok Goto 100"},
        {100, 85, 100}, {150, 99, 100}},
       0,
       ".S!.B"},
      {"a reply read together with the report behind it still starts a move",
       {{0, 60, 90}, {10, 0, 0, "ok, Rechts"}, {20, 70, 360}, {30, 0, 0, "ok, Links#70,0"},
        {40, 60, 0}},
       0,
       ".r!."},
      {"other replies change nothing", {{0, 60, 90}, {10, 0, 0, "ok"}, {20, 70, 90}}, 0, ".."},
      {"a report after a quiet time starts a new move",
       {{0, 60, 90}, {50, 89, 90}, {2000, 89, 200}, {2050, 120, 200}},
       0,
       ".B!.."},
  };
  for (const LetterCase& c : cases) {
    TraceRecord r;
    FeedAll(r, c.feeds);
    // Comes after the last feed, so the ends expected in cases with 0 stem from a later reply or
    // report.
    if (c.quietAt) r.EndMoveIfQuiet(c.quietAt);
    EXPECT_EQ(Letters(r), c.letters) << c.name;
  }
}

// '^' where a move's shaft turned back; '.' elsewhere.
std::string Turns(const TraceRecord& r) {
  std::string out;
  for (const TracePoint& p : r.Points()) out += p.turn ? '^' : '.';
  return out;
}

TEST(TraceRecordTest, MarksWhereAMovesShaftTurnedBack) {
  struct TurnCase {
    const char* name;
    std::vector<Feed> feeds;
    std::string turns;
  };
  // The mark falls on the first report after the shaft reverses, not on the extreme: in 80, 88,
  // 94, 91, 87, 89, 89 it is on 91 and the first 89. A reversal between two moves gets none: 80 to
  // 70 follows a new goto, 88 to 85 a pause of 1950 ms.
  const std::vector<TurnCase> cases = {
      {"straight to the target: none", {{0, 60, 90}, {50, 75, 90}, {100, 89, 90}}, "..."},
      {"hunting: each turn back once",
       {{0, 80, 90}, {50, 88, 90}, {100, 94, 90}, {150, 91, 90}, {200, 87, 90}, {250, 89, 90},
        {300, 89, 90}},
       "...^.^."},
      {"a new move the other way is no turn of the last one",
       {{0, 60, 90}, {50, 80, 90}, {60, 0, 0, "ok Goto 40"}, {100, 70, 40}, {150, 50, 40}},
       "...."},
      {"nor after the last one ended quietly",
       {{0, 60, 90}, {50, 88, 90}, {2000, 85, 90}, {2050, 80, 90}},
       "...."},
  };
  for (const TurnCase& c : cases) {
    TraceRecord r;
    FeedAll(r, c.feeds);
    EXPECT_EQ(Turns(r), c.turns) << c.name;
  }
}

TEST(TraceRecordTest, ToleranceCountsForLaterReports) {
  TraceRecord r;
  r.SetTolerance(1);
  FeedAll(r, {{0, 87, 90}, {50, 89, 90}});
  r.SetTolerance(5);
  FeedAll(r, {{100, 86, 90}});
  // 87 was 3 off under a tolerance of 1 and stays without a letter after the rise to 5; 89,
  // exactly 1 off, was inside, and 86, now 4 off, is too.
  EXPECT_EQ(Letters(r), ".BB");
  r.SetTolerance(-3);
  EXPECT_EQ(r.Tolerance(), 0);
}

TEST(TraceRecordTest, KeepsTheLastFiveMinutes) {
  TraceRecord r;
  for (qint64 ms = 0; ms <= 6 * 60 * 1000; ms += 500) r.AddReport(ms, int(ms / 1000) % 360, 90);
  // front() and back() on an empty container are undefined, so an empty record must end the test
  // here.
  ASSERT_FALSE(r.Points().empty());
  EXPECT_GE(r.Points().front().ms, 6 * 60 * 1000 - TraceRecord::kKeepMs);
  // Reports come every 500 ms, so the oldest one kept may lie at most one step inside the limit; a
  // later one would mean points dropped too early.
  EXPECT_LE(r.Points().front().ms, 6 * 60 * 1000 - TraceRecord::kKeepMs + 500);
  EXPECT_EQ(r.Points().back().ms, 6 * 60 * 1000);
}

TEST(TraceRecordTest, WithoutRunningReportsItTakesNothingAndStartsAfresh) {
  TraceRecord r;
  FeedAll(r, {{0, 60, 90}, {50, 70, 90}});
  r.SetRunningReports(false);
  EXPECT_TRUE(r.Points().empty());
  FeedAll(r, {{100, 89, 90}, {110, 0, 0, "ok, Stop S89"}, {120, 89, 90}});
  EXPECT_TRUE(r.Points().empty());
  r.SetRunningReports(true);
  FeedAll(r, {{200, 89, 90}});
  EXPECT_EQ(Letters(r), "B");  // no stop left pending from the time it was off
}

TEST(TraceRecordTest, CsvHasAHeaderAndOneLinePerShownReport) {
  TraceRecord r;
  FeedAll(r, {{1500, 60, 90}, {2250, 88, 90}, {2300, 0, 0, "ok, Stop L88"}, {2400, 88, 90}});
  // The stop reply has no line of its own but changes the report before it: 88 against 90 would be
  // B and becomes S with end 1, and the report after it gets the same. A point with no letter
  // leaves its field empty.
  EXPECT_EQ(r.Csv(),
            "zeit_s,ist,soll,zustand,ende\n"
            "1.500,60,90,,0\n"
            "2.250,88,90,S,1\n"
            "2.400,88,90,S,1\n");
  // The argument is the earliest time shown: the report at 1500 falls out, the header stays.
  EXPECT_EQ(r.Csv(2000), "zeit_s,ist,soll,zustand,ende\n2.250,88,90,S,1\n2.400,88,90,S,1\n");
}

}  // namespace
