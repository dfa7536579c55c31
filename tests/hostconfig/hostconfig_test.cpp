/*
 * Starts HostConfig on ini files in a temporary directory and checks three things: what it tells
 * the view, what its getters return and which bytes it leaves on disk. A typical test writes the
 * file, calls Start from the fixture and then inspects a view that records calls as text, which
 * makes their order testable. During a read the port comes first, then the password prompt if one
 * is needed, then the remaining settings. A password typed at the prompt goes back into the same
 * file as a digest, so a second start on that file shows whether it was remembered.
 */
#include "hostconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <vector>

#include "motinter.h"
#include "motinter_testing.h"
#include "processguard.h"
#include "simmodule.h"
#include "tempdir.h"
#include "usb.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

// Rounds for deriving a password digest, kept low so that each start is quick. The number appears
// in the stored text, as in "pbkdf2-sha256-hashkey$1000$".
constexpr int kFewRounds = 1000;

// Records every call in order; answers the prompt from a queue (nullopt = cancel).
class FakeView : public HostConfigView {
 public:
  void WriteLn(const std::string& line) override { events.push_back("log " + line); }
  int ServerPort() const override { return port; }
  // Stores the value as well as recording it, so ServerPort() returns what was set last, as a
  // window's field would.
  void SetServerPort(int p) override {
    port = p;
    events.push_back("port " + std::to_string(p));
  }
  bool SendChangesChecked() const override { return sendChanges; }
  void SetSendChangesChecked(bool on) override {
    sendChanges = on;
    events.push_back(std::string("sendchanges ") + (on ? "1" : "0"));
  }
  void SetInvertAdcChecked(bool on) override {
    events.push_back(std::string("adc ") + (on ? "1" : "0"));
  }
  void SetInvertDirChecked(bool on) override {
    events.push_back(std::string("dir ") + (on ? "1" : "0"));
  }
  // Leaves no event, so the expected call lists don't show it; tests look at `motor` instead.
  void SetMotorSettings(const motinter::MotorSettings& settings) override { motor = settings; }
  std::optional<std::string> AskPassword() override {
    // The prompt must come before the motor settings are read.
    events.push_back("ask run=" + std::to_string(motor.Run));
    // An empty queue acts like a queued nullopt: the prompt is cancelled. A queued empty string is
    // different, namely an entry confirmed without text.
    if (answers.empty()) return std::nullopt;
    // Copied before pop_front, which destroys the element that front() refers to.
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowError(const std::string& message) override { events.push_back("error " + message); }

  // Counts the events that begin with the prefix, so "ask" finds "ask run=50" and "error" finds
  // every error whatever its text.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }

  // What the window shows before the read. With no valid PORT in the file this value is kept, so
  // tests can change it first to tell it apart from a value read.
  int port = 1025;
  bool sendChanges = false;
  motinter::MotorSettings motor;  // as the view was given them
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> events;
};

// Shared setup: a fresh directory for each test, with the ini path in it but no file yet. path_ is
// initialised from dir_ and so must be declared after it.
class HostConfigTest : public ::testing::Test {
 protected:
  HostConfigTest() { guard_.Resets([] { motinter::ResetMotorSettings(); }); }

  // Reads `path_` the way the host does at start-up.
  HostConfig Start(FakeView& view) {
    // Builds a new object on every call, so two calls on the same path act as two program starts
    // with only the file between them.
    HostConfig config(path_, kFewRounds);
    config.InterpretIni(view);
    return config;
  }

  ProcessGuard guard_;
  TempDir dir_;
  std::string path_ = dir_.File("tarvex.ini");
};

// Pins the whole order of calls. "run=50" in the prompt event is the default from `motor`, as the
// view hasn't been given any settings at that point.
TEST_F(HostConfigTest, NoFileLogsDefaultsAndAsks) {
  FakeView view;
  HostConfig config = Start(view);
  const std::vector<std::string> expected = {
      "log " + path_ + " nicht gefunden, nehme Defaultwerte",
      "log " + path_,
      "port 1025",
      "ask run=50",
      "sendchanges 0",
      "adc 1",
      "dir 0",
  };
  EXPECT_EQ(view.events, expected);
  // Cancelling leaves an empty password; the asterisk that stands for "ask" in the file must not
  // become a password itself.
  EXPECT_FALSE(config.Password().Matches("*"));
  EXPECT_FALSE(fs::exists(path_));  // cancelling writes nothing
  EXPECT_EQ(config.Device().name, kDefaultMotorDevice);
  EXPECT_FALSE(config.Device().sim);
  EXPECT_EQ(config.Motor().MOTOR_OFF, 0x0A);
  EXPECT_TRUE(config.Motor().checklimits);
  EXPECT_EQ(view.motor.Run, 50);
}

// An empty Password= is a password that was set to nothing, so there is no prompt. Only a missing
// key or an asterisk leads to one.
TEST_F(HostConfigTest, ExistingFileLogsOnlyItsPath) {
  WriteBytes(path_, "[IP]\r\nPORT=4711\r\nPassword=\r\nSendChanges=1\r\n");
  FakeView view;
  HostConfig config = Start(view);
  const std::vector<std::string> expected = {"log " + path_, "port 4711", "sendchanges 1",
                                             "adc 1", "dir 0"};
  EXPECT_EQ(view.events, expected);  // an empty Password= asks nothing
  EXPECT_TRUE(config.Password().Matches(""));
  EXPECT_FALSE(config.Password().Matches("*"));
}

TEST_F(HostConfigTest, MotorSettingsTakenOver) {
  // Section and key names are matched without regard to case, and numbers may be decimal, $ hex or
  // 0x hex. MaxRight and MaxLeft keep only the low byte: 300 - 256 = 44, and -1 becomes 255. For
  // invertdir any number but 0 is true, so 2 switches it on.
  WriteBytes(path_,
             "[IP]\nPassword=x\n[motor]\nmotor_off=$0a\nMOTOR_Left=0x01\nMOTOR_Right=4\n"
             "MaxRight=300\nMaxLeft=-1\nchecklimits=0\nInvertADC=0\ninvertdir=2\nRun=20\n"
             "Stop=15\nWithPulses=0\nWinkel=180\nADCwert=128\nMaxBremsWeg=5\nMinStops=1\n");
  FakeView view;
  const HostConfig config = Start(view);
  const motinter::MotorSettings& m = config.Motor();
  EXPECT_EQ(m.MOTOR_OFF, 10);
  EXPECT_EQ(m.MOTOR_Left, 1);
  EXPECT_EQ(m.MOTOR_Right, 4);
  EXPECT_EQ(m.MaxRight, 44);
  EXPECT_EQ(m.MaxLeft, 255);
  EXPECT_FALSE(m.checklimits);
  EXPECT_FALSE(m.invertADC);
  EXPECT_TRUE(m.invertDir);
  EXPECT_EQ(m.Run, 20);
  EXPECT_EQ(m.Stop, 15);
  EXPECT_FALSE(m.WithPulses);
  EXPECT_EQ(m.Winkel, 180);
  EXPECT_EQ(m.ADCwert, 128);
  EXPECT_EQ(m.MaxBremsWeg, 5);
  EXPECT_EQ(m.MinStops, 1);
  EXPECT_EQ(view.motor.Winkel, 180);  // the view was handed what was read
  EXPECT_EQ(view.Count("adc 0"), 1);
  EXPECT_EQ(view.Count("dir 1"), 1);
}

// A bad motion value gives the setting's default, whatever the core holds or an earlier
// read gave; a bad port or SendChanges keeps what the window has.
TEST_F(HostConfigTest, InvalidValuesGiveDefaults) {
  // Each value fails in its own way: trailing letters, a sign before a hex prefix, a word for a
  // switch, an empty value. 2147483648 is one more than a signed 32-bit integer can hold, so
  // Winkel falls back to 360 and doesn't wrap to a negative number.
  WriteBytes(path_,
             "[IP]\nPORT=80x\nPassword=x\nSendChanges=yes\n[MOTOR]\nRun=50ms\nStop=-0x10\n"
             "Winkel=2147483648\nchecklimits=yes\ninvertADC=\nMaxRight=\n");
  motinter::Run = 70;  // the core's live values are no defaults for a read
  motinter::checklimits = false;
  FakeView view;
  // Values that differ from the view's own initial ones, so that keeping them can be told from
  // setting a default.
  view.port = 4000;
  view.sendChanges = true;
  const HostConfig config = Start(view);
  EXPECT_EQ(view.port, 4000);
  EXPECT_TRUE(view.sendChanges);
  const motinter::MotorSettings& m = config.Motor();
  EXPECT_EQ(m.Run, 50);
  EXPECT_EQ(m.Stop, 0);
  EXPECT_EQ(m.Winkel, 360);
  EXPECT_TRUE(m.checklimits);
  EXPECT_TRUE(m.invertADC);
  EXPECT_EQ(m.MaxRight, 255);
}

// Reading again starts from the defaults: a key that the first read gave (and the core
// took over, as the window does) and the second file lacks does not live on.
TEST_F(HostConfigTest, SecondReadStartsFromDefaults) {
  WriteBytes(path_, "[IP]\nPassword=x\n[MOTOR]\nRun=20\ninvertADC=0\n[SAFETY]\nStallTime=900\n");
  FakeView first;
  const HostConfig config = Start(first);
  EXPECT_EQ(config.Motor().Run, 20);
  EXPECT_FALSE(config.Motor().invertADC);
  EXPECT_EQ(config.Motor().StallTime, 900);
  // Puts the first file's values into the core, as the window would. Without this step a second
  // read that started from the live values could go unnoticed.
  motinter::ApplySettings(first.motor);

  const std::string other = dir_.File("other.ini");
  WriteBytes(other, "[IP]\nPassword=x\n[MOTOR]\nMinStops=7\n");
  HostConfig again(other, kFewRounds);
  FakeView second;
  again.InterpretIni(second);
  // The core holds 20 at this point and the second file has no Run, so 50 can only come from the
  // defaults.
  EXPECT_EQ(again.Motor().Run, 50);
  EXPECT_TRUE(again.Motor().invertADC);
  EXPECT_EQ(again.Motor().StallTime, 0);
  EXPECT_EQ(again.Motor().MinStops, 7);
  EXPECT_EQ(second.Count("adc 1"), 1);
}

// The digest gets a line of its own below Password=*, which stays as it is. On the next start the
// digest takes precedence over the asterisk and nobody is asked.
TEST_F(HostConfigTest, EnteredPasswordRememberedAsDigestAndUsedNextStart) {
  const std::string before = "; Motorsteuerung\n[IP]\nPORT=1030\nPassword=*\n[MOTOR]\nRun=20\n";
  WriteBytes(path_, before);
  FakeView first;
  first.answers.push_back("Geheim!");
  HostConfig config = Start(first);
  EXPECT_EQ(first.Count("ask run=50"), 1);  // asked before Run was read
  EXPECT_EQ(config.Motor().Run, 20);
  EXPECT_TRUE(config.Password().Matches("Geheim!"));
  EXPECT_FALSE(config.Password().Matches("geheim!"));

  const std::string after = ReadBytes(path_);
  EXPECT_EQ(after.find("Geheim"), std::string::npos);
  // The comparison stops at the $ after the form's name, because the salt and with it the hash
  // differ on every run.
  EXPECT_EQ(after.rfind("; Motorsteuerung\n[IP]\nPORT=1030\nPassword=*\nPasswordDigest=pbkdf2-sha256-hashkey$", 0),
            0u)
      << after;
  EXPECT_NE(after.find("\n[MOTOR]\nRun=20\n"), std::string::npos);
  // The typed text must not reach the log or an error message either.
  for (const auto& e : first.events) EXPECT_EQ(e.find("Geheim"), std::string::npos) << e;

  FakeView second;  // no answers: a prompt would cancel and the password would be empty
  HostConfig again = Start(second);
  EXPECT_EQ(second.Count("ask"), 0);
  EXPECT_TRUE(again.Password().Matches("Geheim!"));
  EXPECT_FALSE(again.Password().Matches(""));
  // A start that finds a valid digest leaves the file alone; it doesn't store it anew with another
  // salt.
  EXPECT_EQ(ReadBytes(path_), after);
}

// A password written by hand wins over a digest left from an earlier entry. Blanks around the
// value and the enclosing quotes are removed, while the blank inside the quotes stays: the
// password is Neu 2.
TEST_F(HostConfigTest, HandWrittenPasswordUsedAsGivenOverADigest) {
  PasswordCheck old = PasswordCheck::Remember("alt", kFewRounds);
  WriteBytes(path_, "[IP]\nPassword=  \"Neu 2\" \nPasswordDigest=" + old.Stored() + "\n");
  FakeView view;
  HostConfig config = Start(view);
  EXPECT_EQ(view.Count("ask"), 0);
  EXPECT_TRUE(config.Password().Matches("Neu 2"));
  EXPECT_FALSE(config.Password().Matches("alt"));
  EXPECT_FALSE(config.Password().Matches("\"Neu 2\""));
}

// Nothing is written on cancel, so the asterisk is still there and the second pass through the
// loop has to ask again.
TEST_F(HostConfigTest, CancelLeavesPasswordEmptyAndAsksAgainNextStart) {
  const std::string before = "[IP]\nPassword=*\n";
  WriteBytes(path_, before);
  for (int start = 0; start < 2; ++start) {
    FakeView view;
    view.answers.push_back(std::nullopt);
    HostConfig config = Start(view);
    EXPECT_EQ(view.Count("ask"), 1);
    EXPECT_TRUE(config.Password().Matches(""));
    EXPECT_FALSE(config.Password().Matches("*"));
    EXPECT_EQ(ReadBytes(path_), before);
  }
}

// An empty entry holds for this run but creates no file and no digest, which is why the next start
// prompts once more.
TEST_F(HostConfigTest, ConfirmedEmptyEntryIsNotRemembered) {
  FakeView first;
  first.answers.push_back(std::string());
  HostConfig config = Start(first);
  EXPECT_TRUE(config.Password().Matches(""));
  EXPECT_FALSE(fs::exists(path_));
  FakeView second;
  Start(second);
  EXPECT_EQ(second.Count("ask"), 1);
}

// A digest that can't be parsed is treated like a missing one and leads to the prompt. The new
// digest replaces the old value on the same line, and the key keeps its lower case spelling.
TEST_F(HostConfigTest, DamagedDigestAsksAgainAndReplacesIt) {
  WriteBytes(path_, "[IP]\npassworddigest=pbkdf2-sha256$1000$kaputt\n");
  FakeView view;
  view.answers.push_back("neu");
  HostConfig config = Start(view);
  EXPECT_EQ(view.Count("ask"), 1);
  EXPECT_TRUE(config.Password().Matches("neu"));
  const std::string after = ReadBytes(path_);
  EXPECT_EQ(after.rfind("[IP]\npassworddigest=pbkdf2-sha256-hashkey$1000$", 0), 0u) << after;
  EXPECT_EQ(after.find("kaputt"), std::string::npos);
}

#ifndef _WIN32
TEST_F(HostConfigTest, DigestWriteFailureReportedAndPasswordStillHolds) {
  const std::string before = "[IP]\nPORT=1030\n";
  WriteBytes(path_, before);
  // Owner read only: the start can still read the file, but storing the digest fails.
  fs::permissions(path_, fs::perms::owner_read);
  FakeView view;
  view.answers.push_back("geheim");
  HostConfig config = Start(view);
  EXPECT_EQ(view.Count("error nach " + path_ + " kann nicht geschrieben werden."), 1);
  for (const auto& e : view.events) EXPECT_EQ(e.find("geheim"), std::string::npos) << e;
  // The password applies from memory, so a failed write costs only the remembering and not the
  // current run.
  EXPECT_TRUE(config.Password().Matches("geheim"));
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(HostConfigTest, InversionWriteToReadOnlyFileReportsPath) {
  const std::string before = "[MOTOR]\ninvertDir=0\n";
  WriteBytes(path_, before);
  HostConfig config(path_, kFewRounds);
  fs::permissions(path_, fs::perms::owner_read);
  FakeView view;
  // The failure is reported twice, by the return value for the caller and by exactly one error
  // naming the path for the user.
  EXPECT_FALSE(config.WriteInvertDir(true, view));
  const std::vector<std::string> expected = {"error nach " + path_ +
                                             " kann nicht geschrieben werden."};
  EXPECT_EQ(view.events, expected);
  EXPECT_EQ(ReadBytes(path_), before);
}
#endif

// An existing key gets its new value in place and keeps its spelling, here invertADC. A missing
// one is added to the section as InvertDir, with the CRLF that the file uses. Success is silent,
// so the view receives no call.
TEST_F(HostConfigTest, InversionWritesReplaceExistingKeys) {
  WriteBytes(path_, "[MOTOR]\r\ninvertADC=1\r\n");
  HostConfig config(path_, kFewRounds);
  FakeView view;
  EXPECT_TRUE(config.WriteInvertADC(false, view));
  EXPECT_TRUE(config.WriteInvertDir(true, view));
  EXPECT_TRUE(view.events.empty());
  EXPECT_EQ(ReadBytes(path_), "[MOTOR]\r\ninvertADC=0\r\nInvertDir=1\r\n");
}

TEST_F(HostConfigTest, DeviceAndSimulatedModule) {
  WriteBytes(path_, "[IP]\nPassword=x\n[USB]\nDevice = sim\n[SIM]\nStartAngle=90\nSpeed=400\n");
  FakeView view;
  HostConfig config = Start(view);
  EXPECT_EQ(config.Device().name, "sim");
  // The optional is dereferenced below, so the test has to stop here if no module was asked for.
  ASSERT_TRUE(config.Device().sim);
  EXPECT_DOUBLE_EQ(config.Device().sim->startAngle, 90.0);
  EXPECT_DOUBLE_EQ(config.Device().sim->degreesPerSecond, 400.0);
}

// Without [SIM] keys the choice asks for no fresh module, so one that was installed
// already (a test's, on its own clock) is used; out-of-range values fall back to the
// model's defaults.
TEST_F(HostConfigTest, SimulatedModuleKeptWithoutSimKeysAndDefaultsForBadValues) {
  WriteBytes(path_, "[IP]\nPassword=x\n[USB]\nDevice=sim\n");
  FakeView view;
  EXPECT_FALSE(Start(view).Device().sim);

  // Both values are out of range, but the keys are present. That is enough to ask for a fresh
  // module, which then runs on defaults.
  WriteBytes(path_, "[IP]\nPassword=x\n[USB]\nDevice=sim\n[SIM]\nStartAngle=400\nSpeed=0\n");
  FakeView again;
  const HostConfig config = Start(again);
  ASSERT_TRUE(config.Device().sim);
  // Compared with a default-constructed config and not a literal, so the test follows if the
  // model's defaults change.
  EXPECT_DOUBLE_EQ(config.Device().sim->startAngle, SimModuleConfig{}.startAngle);
  EXPECT_DOUBLE_EQ(config.Device().sim->degreesPerSecond, SimModuleConfig{}.degreesPerSecond);
}

// [SIM] Nonlinearity asks for a module with a bowed potentiometer; beyond 90 degrees the
// linear one and a log line.
TEST_F(HostConfigTest, SimulatedPotentiometerBow) {
  WriteBytes(path_, "[IP]\nPassword=x\n[USB]\nDevice=sim\n[SIM]\nNonlinearity=-15\n");
  FakeView view;
  const HostConfig bowed = Start(view);
  ASSERT_TRUE(bowed.Device().sim);
  EXPECT_DOUBLE_EQ(bowed.Device().sim->potentiometerBow, -15.0);
  // Setting one key leaves the others at their defaults, here the start angle.
  EXPECT_DOUBLE_EQ(bowed.Device().sim->startAngle, 180.0);
  WriteBytes(path_, "[IP]\nPassword=x\n[USB]\nDevice=sim\n[SIM]\nNonlinearity=91\n");
  FakeView again;
  const HostConfig linear = Start(again);
  ASSERT_TRUE(linear.Device().sim);
  EXPECT_DOUBLE_EQ(linear.Device().sim->potentiometerBow, 0.0);
  // Searched for among all events, as the path and the settings are logged around it.
  EXPECT_NE(std::find(again.events.begin(), again.events.end(),
                      "log [SIM] Nonlinearity=91 ung\xFCltig (-90 bis 90), nehme 0"),
            again.events.end());
}

// The rotator habits of the simulated module: each key on its own asks for a module made
// with it; a value outside its range gives the key's default, 0 (off).
TEST_F(HostConfigTest, SimulatedRotatorHabitsReadWithTheirRanges) {
  // The [SIM] lines of one start and the three habits expected from them; a habit not named in the
  // lines is expected to be 0.
  struct Case {
    const char* lines;
    std::chrono::milliseconds lag, coast;
    double backlash;
  };
  using std::chrono::milliseconds;
  // The rows take the upper edges (60000 ms of coasting, 30 of backlash), then values one step
  // outside, then text that is no whole number: Coast=1.5 is refused, not cut to 1.
  for (const Case& c : {
           Case{"StartLag=300\nCoast=1500\nBacklash=1\n", milliseconds(300), milliseconds(1500), 1.0},
           Case{"Coast=60000\n", milliseconds(0), milliseconds(60000), 0.0},
           Case{"Backlash=30\n", milliseconds(0), milliseconds(0), 30.0},
           Case{"StartLag=-1\nCoast=60001\nBacklash=31\n", milliseconds(0), milliseconds(0), 0.0},
           Case{"StartLag=abc\nCoast=1.5\nBacklash=-2\n", milliseconds(0), milliseconds(0), 0.0},
       }) {
    WriteBytes(path_, std::string("[IP]\nPassword=x\n[USB]\nDevice=sim\n[SIM]\n") + c.lines);
    FakeView view;
    const HostConfig config = Start(view);
    // Holds even for the rows with nothing but bad values: the presence of a key asks for the
    // module, not its validity.
    ASSERT_TRUE(config.Device().sim) << c.lines;
    const SimRotatorHabits& habits = config.Device().sim->habits;
    EXPECT_EQ(habits.startLag, c.lag) << c.lines;
    EXPECT_EQ(habits.coast, c.coast) << c.lines;
    EXPECT_DOUBLE_EQ(habits.backlash, c.backlash) << c.lines;
    EXPECT_DOUBLE_EQ(config.Device().sim->degreesPerSecond, SimModuleConfig{}.degreesPerSecond);
  }
}

// Each rotator option: its edges are taken, and a value outside its range or no number at
// all gives its default (all off, SettleTime 500), never the nearest edge.
TEST_F(HostConfigTest, RotatorOptionsReadAndBadValuesGiveTheirDefaults) {
  // One key in one section with the number expected in the settings. Switches such as EndAtRest
  // are expected as 0 or 1.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::int32_t expected;
  };
  // Maps the key's name to its member so that one loop can serve all options. The last return is a
  // number no row expects, so a misspelt key fails instead of passing by chance.
  const auto read = [](const motinter::MotorSettings& m, const std::string& key) -> std::int32_t {
    if (key == "SettleTime") return m.SettleTime;
    if (key == "EndAtRest") return m.EndAtRest;
    if (key == "ReverseDelay") return m.ReverseDelay;
    if (key == "CoastAngle") return m.CoastAngle;
    if (key == "CoastLearn") return m.CoastLearn;
    if (key == "Deadband") return m.Deadband;
    if (key == "ParkAfter") return m.ParkAfter;
    return -12345;
  };
  // For each limit there is a row on it and one just beyond. SettleTime=10001 gives the default
  // 500 and not 10000, and a decimal point or comma makes the value invalid. $1F4 is 256 + 15*16 +
  // 4 = 500.
  for (const Case& c : {
           Case{"MOTOR", "SettleTime", "0", 0},        Case{"MOTOR", "SettleTime", "10000", 10000},
           Case{"MOTOR", "SettleTime", "10001", 500},  Case{"MOTOR", "SettleTime", "-1", 500},
           Case{"MOTOR", "SettleTime", "0.5", 500},    Case{"MOTOR", "EndAtRest", "1", 1},
           Case{"MOTOR", "EndAtRest", "ja", 0},
           Case{"MOTOR", "ReverseDelay", "60000", 60000},
           Case{"MOTOR", "ReverseDelay", "60001", 0},  Case{"MOTOR", "ReverseDelay", "-5", 0},
           Case{"MOTOR", "ReverseDelay", "$1F4", 500}, Case{"MOTOR", "CoastAngle", "90", 90},
           Case{"MOTOR", "CoastAngle", "91", 0},       Case{"MOTOR", "CoastAngle", "4,5", 0},
           Case{"MOTOR", "CoastLearn", "20", 20},      Case{"MOTOR", "CoastLearn", "21", 0},
           Case{"MOTOR", "CoastLearn", "-1", 0},       Case{"ROTATOR", "Deadband", "30", 30},
           Case{"ROTATOR", "Deadband", "31", 0},       Case{"ROTATOR", "Deadband", "x", 0},
           Case{"ROTATOR", "ParkAfter", "1440", 1440}, Case{"ROTATOR", "ParkAfter", "1441", 0},
           Case{"ROTATOR", "ParkAfter", "-30", 0},
           // In the other section the key is not the option's.
           Case{"MOTOR", "Deadband", "5", 0},          Case{"ROTATOR", "ReverseDelay", "500", 0},
       }) {
    // Names the row in a failure message, since all rows run in the same test.
    const std::string where = std::string(c.section) + " " + c.key + "=" + c.value;
    WriteBytes(path_, std::string("[IP]\nPassword=x\n[") + c.section + "]\n" + c.key + "=" +
                          c.value + "\n");
    FakeView view;
    const HostConfig config = Start(view);
    EXPECT_EQ(read(config.Motor(), c.key), c.expected) << where;
    EXPECT_EQ(read(view.motor, c.key), c.expected) << where;  // handed to the core as read
  }
}

// An empty MoveFile= means the same as no key: no record. A relative name is resolved against the
// directory of the ini file and not the working directory, while an absolute path is taken
// unchanged.
TEST_F(HostConfigTest, MoveRecordIsOffUnlessNamedAndRelativeToTheFile) {
  // An absolute path of the system (on Windows one with a drive; "/var/..." is relative
  // to the drive there).
#ifdef _WIN32
  const char* kAbsolute = "C:\\Protokolle\\tarvex-moves.csv";
#else
  const char* kAbsolute = "/var/log/tarvex-moves.csv";
#endif
  // Strings and not char pointers, because one expected path is built at run time from the
  // temporary directory.
  struct Case {
    std::string lines;
    std::string expected;
  };
  for (const Case& c : {Case{"", ""}, Case{"[RECORD]\nMoveFile=\n", ""},
                        Case{"[RECORD]\nMoveFile=moves.csv\n", dir_.File("moves.csv")},
                        Case{std::string("[record]\nmovefile=") + kAbsolute + "\n", kAbsolute}}) {
    WriteBytes(path_, std::string("[IP]\nPassword=x\n") + c.lines);
    FakeView view;
    EXPECT_EQ(Start(view).MoveRecordPath().string(), c.expected) << c.lines;
  }
}

// Port 0 means off and is also the result for a bad value: 65536 is refused, not wrapped. The
// address is read independently of the port and stays on loopback unless the file names another.
// $1F90 is 4096 + 15*256 + 9*16 = 8080.
TEST_F(HostConfigTest, WebPortIsOffAndOnLoopbackUnlessConfigured) {
  struct Case {
    const char* lines;
    int port;
    const char* address;
  };
  for (const Case& c : {Case{"", 0, "127.0.0.1"}, Case{"[web]\nport=$1F90\n", 8080, "127.0.0.1"},
                        Case{"[WEB]\nPort=8080\nAddress=0.0.0.0\n", 8080, "0.0.0.0"},
                        Case{"[WEB]\nPort=65536\n", 0, "127.0.0.1"}, Case{"[WEB]\nPort=-1\n", 0, "127.0.0.1"},
                        Case{"[WEB]\nPort=80x\n", 0, "127.0.0.1"}}) {
    WriteBytes(path_, std::string("[IP]\nPassword=x\n") + c.lines);
    FakeView view;
    const HostConfig config = Start(view);
    EXPECT_EQ(config.Web().port, c.port) << c.lines;
    EXPECT_EQ(config.Web().address, c.address) << c.lines;
  }
}

#ifndef _WIN32
// The variable replaces the whole path including the file name, not just the directory. Set but
// empty counts as not set. setenv and unsetenv are POSIX calls, hence the platform condition.
TEST(HostConfigPathTest, EnvironmentOverridesProgramDirectory) {
  ProcessGuard guard;
  // Has to come before the first change, while the variable still has the value the test run was
  // started with.
  guard.KeepsEnv("TARVEX_INI");
  ::unsetenv("TARVEX_INI");
  EXPECT_EQ(HostConfig::FilePath("/opt/motor/"), "/opt/motor/tarvex.ini");
  ::setenv("TARVEX_INI", "/tmp/other.ini", 1);
  EXPECT_EQ(HostConfig::FilePath("/opt/motor/"), "/tmp/other.ini");
  ::setenv("TARVEX_INI", "", 1);
  EXPECT_EQ(HostConfig::FilePath("/opt/motor/"), "/opt/motor/tarvex.ini");
}
#endif

}  // namespace
