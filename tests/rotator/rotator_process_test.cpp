// tarvex's rotator port as users meet it: Hamlib's own rotctl as its client, rotctld on
// the dummy rotator as the reference for the replies, a tracking-style poller, floods.
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <set>
#include <sstream>
#include <thread>

#include "hostprocess_fixture.h"
#include "passreplay.h"
#include "referencescripts.h"
#include "rotator_kit.h"
#include "rotatorsession.h"

namespace rotatortest {
namespace {

using hostprocess::FreePort;
using hostprocess::Host;

class RotatorProcessTest : public hostprocess::HostProcessFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostProcessFixture::SetUp());
    rotatorPort_ = FreePort();
    ASSERT_NE(rotatorPort_, 0);
    ASSERT_NE(port_, rotatorPort_);
  }

  std::string IniText(const std::string& device, bool rotator = true) const {
    std::string text = HostIni(device);
    if (rotator) text += "[ROTATOR]\nPort=" + std::to_string(rotatorPort_) + "\n";
    return text;
  }

  // tarvex on the embedded simulated module.
  void StartOnSim(bool rotator = true) { StartHost(IniText("sim", rotator)); }

  // modsim, then tarvex on it: the shaft can be watched from outside.
  void StartOnModSim(const std::string& extraIni = "") {
    ASSERT_NO_FATAL_FAILURE(StartModSim());
    host_ = std::make_unique<Host>(dir_.filePath("tarvex.ini"),
                                   IniText("unix:" + SocketPath()) + extraIni);
    ASSERT_TRUE(host_->WaitLog("Rotator-Port")) << host_->Log().toStdString();
  }

  // Waits until the shaft has come to rest (two readings 300 ms apart within half a
  // degree); its angle, or nullopt.
  std::optional<double> RestingAngle(int ms = 15000) {
    QDeadlineTimer deadline(ms);
    std::optional<double> before = modsim_->Angle();
    while (!deadline.hasExpired()) {
      QThread::msleep(300);
      const std::optional<double> now = modsim_->Angle();
      if (before && now && std::fabs(*now - *before) < 0.5) return now;
      before = now;
    }
    return std::nullopt;
  }

  // The host's own client, logged in, with running reports off: of a move it hears the
  // final report only.
  void LogInWithoutRunningReports(RawClient& pelmora) {
    ASSERT_TRUE(pelmora.Connect(port_));
    ASSERT_TRUE(hostprocess::LogIn(pelmora, kPassword));
    pelmora.Send("NoChanges");
    ASSERT_TRUE(pelmora.WaitContains("ok"));
  }

  int rotatorPort_ = 0;
};

// ---- rotctl -m 2, the real client ----

TEST_F(RotatorProcessTest, RotctlTakesOurLimitsFromTheHandshake) {
  StartOnSim();
  // rotctl prints the state it took from our answer to its \\dump_state.
  const ProgramResult r = Rotctl(rotatorPort_, {"dump_state"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("min_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\n"),
            std::string::npos)
      << r.output;
}

// A tracking program passes the satellite's elevation on: rotctl takes it (the handshake
// allows up to 90) and the shaft turns in azimuth.
TEST_F(RotatorProcessTest, RotctlSetPosTurnsTheShaftAndGetPosReportsIt) {
  StartOnModSim();
  const ProgramResult set = Rotctl(rotatorPort_, {"P", "90", "45"});
  ASSERT_EQ(set.exitCode, 0) << set.output;
  const std::optional<double> angle = RestingAngle();
  ASSERT_TRUE(angle.has_value());
  EXPECT_LE(std::fabs(*angle - 90), 3.5);
  const ProgramResult get = Rotctl(rotatorPort_, {"p"});
  ASSERT_EQ(get.exitCode, 0) << get.output;
  const auto m = QRegularExpression(R"(^(-?\d+)\.00\n0\.00\n)").match(QString::fromStdString(get.output));
  ASSERT_TRUE(m.hasMatch()) << get.output;
  EXPECT_LE(std::abs(m.captured(1).toInt() - *angle), 1.5);
  EXPECT_TRUE(host_->WaitLog("Rotator 127.0.0.1: Goto 90"));
}

// Hamlib's library as a Python script uses it (Debian's python3-hamlib, hence Debian's
// python3): set_position with an elevation must reach tarvex. The library checks it
// against the handshake's max_el first and, refusing, says nothing but error_status.
TEST_F(RotatorProcessTest, PythonHamlibSetPositionWithElevationTurnsTheShaft) {
  StartOnModSim();
  const QString script = QStringLiteral(
      "import sys, Hamlib\n"
      "Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)\n"
      "rot = Hamlib.Rot(Hamlib.ROT_MODEL_NETROTCTL)\n"
      "rot.set_conf('rot_pathname', '127.0.0.1:%1')\n"
      "rot.open()\n"
      "rot.set_position(90.0, 45.0)\n"
      "print('status', rot.error_status)\n"
      "rot.close()\n").arg(rotatorPort_);
  const ProgramResult r = rotatortest::Run(QStringLiteral("/usr/bin/python3"), {"-c", script});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("status 0"), std::string::npos) << r.output;
  const std::optional<double> angle = RestingAngle();
  ASSERT_TRUE(angle.has_value());
  EXPECT_LE(std::fabs(*angle - 90), 3.5);
  EXPECT_TRUE(host_->WaitLog("Rotator 127.0.0.1: Goto 90"));
}

TEST_F(RotatorProcessTest, RotctlStopStopsARunningMove) {
  StartOnModSim();
  ASSERT_EQ(Rotctl(rotatorPort_, {"P", "350", "0"}).exitCode, 0);
  ASSERT_TRUE(modsim_->WaitLine(hostprocess::IsDriveRight));
  const ProgramResult stop = Rotctl(rotatorPort_, {"S"});
  ASSERT_EQ(stop.exitCode, 0) << stop.output;
  ASSERT_TRUE(modsim_->WaitLine(hostprocess::IsMotorOff));
  const std::optional<double> angle = RestingAngle();
  ASSERT_TRUE(angle.has_value());
  EXPECT_LT(*angle, 330);  // it stopped well short of the target
}

// rotctl checks a target against the limits of the handshake and never sends it.
TEST_F(RotatorProcessTest, RotctlRefusesATargetBeyondOurLimitsItself) {
  StartOnSim();
  for (const QStringList& command : {QStringList{"P", "400", "0"}, QStringList{"P", "90", "91"},
                                     QStringList{"P", "-10", "0"}}) {
    const ProgramResult r = Rotctl(rotatorPort_, command);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("Invalid parameter"), std::string::npos) << r.output;
  }
  ASSERT_EQ(Rotctl(rotatorPort_, {"p"}).exitCode, 0);
  EXPECT_FALSE(host_->Log().contains("Goto")) << host_->Log().toStdString();
}

// The module stops answering mid-move: every command still gets its reply at once, and
// the stop ends the move; once it answers again the motor is switched off.
TEST_F(RotatorProcessTest, SilentModuleStillGetsReplies) {
  StartOnModSim();
  RawClient rotator;
  ASSERT_TRUE(rotator.Connect(rotatorPort_));
  ASSERT_EQ(rotator.Exchange("P 350 0\n"), "RPRT 0\n");
  ASSERT_TRUE(modsim_->WaitLine(hostprocess::IsDriveRight));
  modsim_->Send("silent");
  ASSERT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "ok silent"; }));
  ASSERT_TRUE(rotator.Send("p\n"));
  EXPECT_EQ(rotator.ReceiveOnce(127, 2000), std::optional<std::string>("RPRT -6\n"));
  ASSERT_TRUE(rotator.Send("S\n"));
  EXPECT_EQ(rotator.ReceiveOnce(127, 2000), std::optional<std::string>("RPRT -6\n"));
  modsim_->Send("answer");
  ASSERT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "ok answer"; }));
  EXPECT_EQ(rotator.Exchange("S\n"), "RPRT 0\n");
  EXPECT_TRUE(modsim_->WaitLine(hostprocess::IsMotorOff));
}

// ---- the same commands to rotctld -m 1: replies of the same shape ----

TEST_F(RotatorProcessTest, RepliesHaveTheShapeOfRotctlds) {
  StartOnSim();
  const int referencePort = FreePort();
  Rotctld rotctld(referencePort);
  ASSERT_TRUE(rotctld.WaitListening());
  for (const Script& script : ReferenceScripts()) {
    SCOPED_TRACE(script.name);
    RawClient ours, reference;
    ASSERT_TRUE(ours.Connect(rotatorPort_));
    ASSERT_TRUE(reference.Connect(referencePort));
    for (const std::string& step : script.steps) {
      const std::string expected = Masked(reference.Exchange(step));
      const std::string got = Masked(ours.Exchange(step));
      // Where rotctld says nothing (a command it does not know), we answer with an error
      // line, so that no client waits for ever.
      if (expected.empty() && got == "RPRT #\n") continue;
      EXPECT_EQ(got, expected) << "after sending " << step;
    }
  }
}

// ---- a tracking program ----

// It reads each reply with one recv of at most 127 bytes, polls p every 100 ms and
// resends its target (with the decimal comma of its locale) while the reading is off.
TEST_F(RotatorProcessTest, TrackingPollerStaysInStepForAWholeMove) {
  StartOnModSim();
  RawClient tracker;
  ASSERT_TRUE(tracker.Connect(rotatorPort_));
  const auto position = QRegularExpression(R"(^(-?\d+)\.00\n0\.00\n$)");
  QDeadlineTimer deadline(20000);
  int reading = -1000, polls = 0, resent = 0;
  while (std::abs(reading - 90) > 3) {
    ASSERT_FALSE(deadline.hasExpired()) << "last reading " << reading;
    if (polls % 3 == 0) {
      ASSERT_TRUE(tracker.Send("P 90,00 0,00\n"));
      EXPECT_EQ(tracker.ReceiveOnce(127, 2000), std::optional<std::string>("RPRT 0\n"));
      ++resent;
    }
    ASSERT_TRUE(tracker.Send("p\n"));
    const auto reply = tracker.ReceiveOnce(127, 2000);
    ASSERT_TRUE(reply.has_value());
    const auto m = position.match(QString::fromStdString(*reply));
    ASSERT_TRUE(m.hasMatch()) << "poll " << polls << ": " << *reply;
    reading = m.captured(1).toInt();
    ++polls;
    QThread::msleep(100);
  }
  EXPECT_GT(resent, 3);
  ASSERT_TRUE(tracker.Send("S\n"));
  EXPECT_EQ(tracker.ReceiveOnce(127, 2000), std::optional<std::string>("RPRT 0\n"));
  // One move: resending its target never restarted it.
  EXPECT_EQ(host_->Log().count("Goto 90"), 1) << host_->Log().toStdString();
}

// ---- several clients, and the host's own client beside them ----

TEST_F(RotatorProcessTest, TwoClientsDriveTheOneMove) {
  StartOnModSim();
  RawClient a, b;
  ASSERT_TRUE(a.Connect(rotatorPort_));
  ASSERT_TRUE(b.Connect(rotatorPort_));
  ASSERT_EQ(a.Exchange("P 350 0\n"), "RPRT 0\n");
  ASSERT_TRUE(modsim_->WaitLine(hostprocess::IsDriveRight));
  EXPECT_EQ(b.Exchange("S\n"), "RPRT 0\n");
  const std::optional<double> angle = RestingAngle();
  ASSERT_TRUE(angle.has_value());
  const std::string reading = a.Exchange("p\n");
  EXPECT_EQ(reading, b.Exchange("p\n"));
  EXPECT_LT(*angle, 330);
}

TEST_F(RotatorProcessTest, LoggedInClientSeesTheRotatorsMove) {
  StartOnSim();
  RawClient pelmora;
  ASSERT_NO_FATAL_FAILURE(LogInWithoutRunningReports(pelmora));
  RawClient rotator;
  ASSERT_TRUE(rotator.Connect(rotatorPort_));
  ASSERT_EQ(rotator.Exchange("P 170 0\n"), "RPRT 0\n");
  // The move's final report reaches the client, as for a move it started itself.
  EXPECT_TRUE(pelmora.WaitUntil([](const std::string& r) {
    const auto report = hostprocess::LastReport(r);
    return report && report->target == 170 && std::abs(report->position - 170) <= 3;
  }, 10000)) << pelmora.Received();
}

TEST_F(RotatorProcessTest, ConnectionBeyondTheLimitIsToldAndClosed) {
  StartOnSim();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(clients.back()->Connect(rotatorPort_));
    ASSERT_EQ(clients.back()->Exchange("_\n"), "tarvex\n") << i;
  }
  RawClient ninth;
  ASSERT_TRUE(ninth.Connect(rotatorPort_));
  EXPECT_EQ(ninth.Collect(), "RPRT -14\n<closed>");
  clients.front()->Close();
  RawClient next;
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.Connect(rotatorPort_) && next.Exchange("_\n") == "tarvex\n"; }, 5000));
}

// Out of descriptors the port cannot take a connection: it says so instead of spinning
// on it, and takes the next one once there are descriptors again.
TEST_F(RotatorProcessTest, OutOfDescriptorsThePortSaysSoAndServesAgainAfterwards) {
  StartOnSim();
  ASSERT_TRUE(host_->WaitLog("Rotator-Port")) << host_->Log().toStdString();
  // Room for two more descriptors at most, so not for eight rotator clients: the limit is
  // set on the running host, whose own descriptors are known only once it runs and has
  // settled (it may still be reading fonts, say).
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(host_->Pid()));
  std::set<int> open;
  for (QDeadlineTimer settle(3000); !settle.hasExpired(); QThread::msleep(100)) {
    std::set<int> now;
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) now.insert(fd.toInt());
    if (now == open) break;
    open = std::move(now);
  }
  rlim_t limit = 0;
  for (int free = 0; free < 2; ++limit)
    if (!open.count(int(limit))) ++free;
  rlimit before{};
  ASSERT_EQ(::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, nullptr, &before), 0);
  const rlimit few{limit, before.rlim_max};  // the soft limit only, so that it can go back
  ASSERT_EQ(::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, &few, nullptr), 0);

  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(clients.back()->Connect(rotatorPort_));  // taken by the system's backlog
  }
  ASSERT_TRUE(host_->WaitLog("Rotator: kann keine Verbindung annehmen")) << host_->Log().toStdString();
  const double cpuBefore = hostprocess::CpuSeconds(host_->Pid());
  QThread::msleep(1000);
  EXPECT_LT(hostprocess::CpuSeconds(host_->Pid()) - cpuBefore, 0.3) << "the host spins";
  // Descriptors again: the waiting clients are taken, and so is the next one.
  ASSERT_EQ(::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, &before, nullptr), 0);
  clients.clear();
  RawClient next;
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.Connect(rotatorPort_) && next.Exchange("_\n") == "tarvex\n"; }, 5000))
      << host_->Log().toStdString();
}

// Garbage, NUL bytes, a megabyte without a line end and a thousand connections leave the
// port serving, and the host's own client logged in and served.
TEST_F(RotatorProcessTest, BadInputLeavesEverythingServing) {
  StartOnSim();
  RawClient pelmora;
  ASSERT_TRUE(pelmora.Connect(port_));
  ASSERT_TRUE(hostprocess::LogIn(pelmora, kPassword));
  {
    RawClient garbage;
    ASSERT_TRUE(garbage.Connect(rotatorPort_));
    std::string bytes;
    for (int i = 0; i < 65536; ++i) bytes += char(0x80 | (i * 37 % 128));
    bytes += std::string("\0\0\0Z!\\\\\\\n", 10);
    // Sent from another thread while the host's own client is served beside it.
    bool sent = false;
    std::thread sender([&] {
      sent = garbage.Send(bytes) && garbage.Send(std::string(1 << 20, 'x')) && garbage.Send("\np\n");
    });
    pelmora.Send("P");
    const bool served = pelmora.WaitUntil(
        [](const std::string& r) { return hostprocess::LastReport(r).has_value(); }, 5000);
    sender.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(served);
    // One error for each unknown word, then the position: still in step.
    const std::string got = garbage.Collect(200, 3000, 10000);
    EXPECT_TRUE(QRegularExpression(R"(RPRT -11\n\d+\.00\n0\.00\n$)")
                    .match(QString::fromStdString(got))
                    .hasMatch())
        << got.substr(got.size() > 200 ? got.size() - 200 : 0);
  }
  for (int i = 0; i < 1000; ++i) {
    RawClient c;
    ASSERT_TRUE(c.Connect(rotatorPort_, 2000)) << i;
  }
  // The closed ones are let go as their ends arrive; then a new one is served.
  std::string reply;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    RawClient after;
    reply = after.Connect(rotatorPort_) ? after.Exchange("p\n") : "";
    return QRegularExpression(R"(^\d+\.00\n0\.00\n$)").match(QString::fromStdString(reply)).hasMatch();
  }, 5000)) << reply;
  pelmora.Drain();
  pelmora.Send("P");
  EXPECT_TRUE(pelmora.WaitUntil([](const std::string& r) { return hostprocess::LastReport(r).has_value(); }));
}

// A client that sends and never reads is dropped once its unread replies pass the bound;
// meanwhile another is served.
TEST_F(RotatorProcessTest, ClientThatNeverReadsIsDropped) {
  StartOnSim();
  RawClient flood;
  ASSERT_TRUE(flood.Connect(rotatorPort_, 5000, /*receiveBuffer=*/4096));
  ::fcntl(flood.fd(), F_SETFL, ::fcntl(flood.fd(), F_GETFL) | O_NONBLOCK);
  std::string requests;
  for (int i = 0; i < 1000; ++i) requests += "\\dump_state\n";
  RawClient other;
  ASSERT_TRUE(other.Connect(rotatorPort_));
  bool dropped = false;
  QDeadlineTimer deadline(20000);
  while (!dropped && !deadline.hasExpired()) {
    const ssize_t n = ::send(flood.fd(), requests.data(), requests.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) dropped = true;  // reset by tarvex
    if (n < 0 && !dropped) {
      pollfd p{flood.fd(), POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) {
        // tarvex no longer reads from it: it must have dropped it (or be about to).
        ASSERT_EQ(other.Exchange("_\n"), "tarvex\n");
      }
      if (p.revents & (POLLERR | POLLHUP)) dropped = true;
    }
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(other.Exchange("_\n"), "tarvex\n");
  EXPECT_TRUE(host_->WaitLog("liest nicht, getrennt"));
}

// ---- floods of commands that act on the module ----

struct FloodCase {
  const char* name;
  std::string commands;  // sent over and over
  int reportsEach;       // reports to the logged-in client per command at most
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class RotatorFloodTest : public RotatorProcessTest,
                         public ::testing::WithParamInterface<FloodCase> {};

// A client sending such commands ahead nonstop gets at most kActingBudget of them run in
// each kBudgetWindow, and one more for each fresh read (each read of 1 KiB holds more
// than a window's budget: at most one a window): its replies and the logged-in client's
// reports stay within that bound over the whole span, and another rotator client is
// served meanwhile.
TEST_P(RotatorFloodTest, FloodRunsWithinTheBudget) {
  using rotator::kActingBudget;
  using rotator::kBudgetWindow;
  constexpr auto kFloodTime = std::chrono::milliseconds(500);
  StartOnSim();
  RawClient pelmora;
  ASSERT_NO_FATAL_FAILURE(LogInWithoutRunningReports(pelmora));
  pelmora.Drain();
  RawClient other, flood;
  ASSERT_TRUE(other.Connect(rotatorPort_));
  ASSERT_TRUE(flood.Connect(rotatorPort_));
  ASSERT_EQ(flood.Exchange("_\n"), "tarvex\n");
  ::fcntl(flood.fd(), F_SETFL, ::fcntl(flood.fd(), F_GETFL) | O_NONBLOCK);
  std::string chunk;
  while (chunk.size() < 4096) chunk += GetParam().commands;

  const auto start = Clock::now();
  std::atomic<bool> flooded{false};
  std::string floodReplies;
  std::thread flooder([&] {
    while (Clock::now() < start + kFloodTime) {
      pollfd p{flood.fd(), POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 5) < 0) break;
      if (p.revents & POLLIN) {
        char buffer[65536];
        const ssize_t n = ::recv(flood.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        floodReplies.append(buffer, std::size_t(n));
      }
      if (p.revents & POLLOUT) ::send(flood.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    }
    flood.Reset();  // the unread rest of the flood goes
    flooded = true;
  });
  // Meanwhile the host's log (a full pipe would hold the host up) and the logged-in client
  // are read, as pelmora reads.
  std::string otherReply;
  bool asked = false;
  while (!flooded) {
    host_->Log();
    pelmora.WaitUntil([](const std::string&) { return false; }, 20);
    if (!asked && Clock::now() > start + kFloodTime / 5) asked = other.Send("_\n");
    if (asked)
      if (const auto part = other.ReceiveOnce(64, 0)) otherReply += *part;
  }
  flooder.join();
  if (asked && otherReply.empty()) otherReply = other.Collect(40, 2000);
  QDeadlineTimer settle(5000);  // until the reports have stopped coming
  for (std::size_t before = std::string::npos;
       before != pelmora.Received().size() && !settle.hasExpired();) {
    before = pelmora.Received().size();
    pelmora.WaitUntil([](const std::string&) { return false; }, 200);
  }
  const auto windows = (Clock::now() - start) / kBudgetWindow + 1;
  const int bound = int((kActingBudget + 1) * windows);

  EXPECT_EQ(otherReply, "tarvex\n");
  const int replies = int(QString::fromStdString(floodReplies).count("RPRT"));
  EXPECT_GT(replies, 0);
  EXPECT_LE(replies, bound);
  const int reports = int(std::count(pelmora.Received().begin(), pelmora.Received().end(), '#'));
  EXPECT_LE(reports, GetParam().reportsEach * bound);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RotatorFloodTest,
    ::testing::Values(
        // A stop's own report, and the final one of a move it ends.
        FloodCase{"Stops", "S\n", 2},
        // Each ends the move before it, which sends its final report: a stop's two at most.
        FloodCase{"Targets", "P 10 0\nP 20 0\n", 2},
        // Each a module request and never a report; the extended form ends in "RPRT".
        FloodCase{"Polls", "+p\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the option off ----

TEST_F(RotatorProcessTest, OffByDefaultNothingMoreListensOrIsLogged) {
  StartOnSim(/*rotator=*/false);
  RawClient pelmora;
  ASSERT_TRUE(pelmora.Connect(port_));
  ASSERT_TRUE(hostprocess::LogIn(pelmora, kPassword));
  pelmora.Send("N90");
  EXPECT_TRUE(pelmora.WaitContains("ok Goto 90"));
  EXPECT_EQ(ListeningSocketsOf(host_->process().processId()), 1);
  EXPECT_FALSE(host_->Log().contains("Rotator"));
}

TEST_F(RotatorProcessTest, OnItIsTheOneMoreListener) {
  StartOnSim();
  EXPECT_EQ(ListeningSocketsOf(host_->process().processId()), 2);
  EXPECT_TRUE(host_->Log().contains(QStringLiteral("Rotator-Port %1 auf 127.0.0.1").arg(rotatorPort_)));
}

// ---- a tracker's passes, with rotctl as the tracker ----

struct PassCase {
  std::int32_t winkel;  // the travel: 0..360 or 0..450
  bool signedRange;     // [ROTATOR] Range=-180..180, else 0..360
  passreplay::Pass pass;
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.winkel << (c.signedRange ? "_signed_" : "_compass_") << c.pass.name;
}

class PassReplayTest : public RotatorProcessTest, public ::testing::WithParamInterface<PassCase> {};

// Each target sent by rotctl once the shaft has come to rest after the one before: the
// shaft goes to the target's heading, on over north or south without a needless unwind,
// and p answers the heading in the tracker's range.
TEST_P(PassReplayTest, PassRunsWithoutNeedlessUnwinds) {
  const PassCase& c = GetParam();
  const double perAngle = c.winkel / 360.0;  // shaft degrees per degree of the simulated pot
  ASSERT_NO_FATAL_FAILURE(StartOnModSim(
      std::string("Range=") + (c.signedRange ? "-180..180" : "0..360") + "\n[MOTOR]\nWinkel=" +
      std::to_string(c.winkel) + "\n"));
  const ProgramResult handshake = Rotctl(rotatorPort_, {"dump_state"});
  EXPECT_NE(handshake.output.find(c.signedRange ? "min_az=-180.000000\nmax_az=180.000000\n"
                                                 : "min_az=0.000000\nmax_az=360.000000\n"),
            std::string::npos)
      << handshake.output;
  // The shaft waits where the pass rises, as after the tracker's pre-positioning.
  const std::string start = "angle " + std::to_string(c.pass.headings.front() / perAngle);
  modsim_->Send(start);
  ASSERT_FALSE(modsim_->WaitForLine("ok angle").empty());
  passreplay::Unwinds unwinds;
  double shaft = c.pass.headings.front();
  for (const std::int32_t heading : c.pass.headings) {
    const std::string azimuth = std::to_string(passreplay::InRange(heading, c.signedRange));
    const ProgramResult set = Rotctl(rotatorPort_, {"P", QString::fromStdString(azimuth), "0"});
    ASSERT_EQ(set.exitCode, 0) << azimuth << ": " << set.output;
    const std::optional<double> angle = RestingAngle();
    ASSERT_TRUE(angle.has_value()) << azimuth;
    const double now = *angle * perAngle;
    passreplay::CountMove(unwinds, shaft, now, 0, c.winkel);
    const double off = std::fmod(now - heading + 540.0, 360.0) - 180.0;
    EXPECT_LE(std::fabs(off), 4.5) << "target " << azimuth << ", shaft at " << now;
    shaft = now;
  }
  EXPECT_EQ(unwinds.needless, 0) << unwinds.all << " unwinds";
  // Over north a single turn must unwind once (10 has one shaft position there); nothing
  // else needs one.
  EXPECT_EQ(unwinds.all, c.winkel == 360 && c.pass.name == "north" ? 1 : 0);
  const ProgramResult get = Rotctl(rotatorPort_, {"p"});
  const auto m = QRegularExpression(R"(^(-?\d+)\.00\n)").match(QString::fromStdString(get.output));
  ASSERT_TRUE(m.hasMatch()) << get.output;
  EXPECT_LE(std::abs(m.captured(1).toInt() -
                     passreplay::InRange(c.pass.headings.back(), c.signedRange)),
            5)
      << get.output;
}

std::vector<PassCase> PassCases() {
  std::vector<PassCase> cases;
  for (const std::int32_t winkel : {360, 450})
    for (const bool signedRange : {false, true})
      for (const passreplay::Pass& pass : passreplay::Passes())
        cases.push_back({winkel, signedRange, pass});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Setups, PassReplayTest, ::testing::ValuesIn(PassCases()),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace rotatortest
