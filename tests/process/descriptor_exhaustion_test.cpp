// tarvex out of descriptors, on either port and after earlier connections (Qt's server
// reports a failed accept only until it has once accepted): the port says so and waits
// instead of spinning, the other port's connections keep their descriptors, and a waiting
// client is served once there is room again.
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <memory>
#include <set>
#include <vector>

#include "hostprocess_fixture.h"

namespace hostprocess {
namespace {

struct PortCase {
  const char* name;
  bool rotator;  // exhausted on the rotator port, else on the client port
};
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class DescriptorFixture : public HostProcessFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostProcessFixture::SetUp());
    rotatorPort_ = FreePort();
    ASSERT_NE(rotatorPort_, port_);
    // Without what the test itself inherited: its descriptors lie between the host's, and
    // no limit would then leave none free (a free one below the limit, or more open ones
    // than the limit, which the event loop's poll refuses).
    ASSERT_NO_FATAL_FAILURE(StartHost(
        HostIni("sim") + "[ROTATOR]\nPort=" + std::to_string(rotatorPort_) + "\n",
        [] { ::close_range(3, ~0u, 0); }));
    ASSERT_TRUE(host_->WaitLog("Rotator-Port")) << host_->Log().toStdString();
  }
  void TearDown() override {
    if (host_ && lowered_) ::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, &before_, nullptr);
  }

  // A logged-in client of the host, or a rotator client that was answered.
  static bool Served(RawClient& client, bool rotator) {
    if (rotator) return client.Send("_\n") && client.WaitContains("tarvex\n", 3000);
    return client.Send(kPassword) && client.WaitContains("ok, Zugang erlaubt", 3000);
  }

  // Sets the host's soft limit so that `free` descriptors are left, once its own have
  // settled.
  void LeaveFree(int free) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(host_->Pid()));
    std::set<int> open;
    for (QDeadlineTimer settle(3000); !settle.hasExpired(); QThread::msleep(100)) {
      std::set<int> now;
      for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        now.insert(fd.toInt());
      if (now == open) break;
      open = std::move(now);
    }
    const rlim_t limit = open.empty() ? 0 : rlim_t(*open.rbegin()) + 1;
    ASSERT_EQ(open.size(), limit) << "a descriptor below the limit would be free";
    ASSERT_EQ(::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, nullptr, &before_), 0);
    const rlimit few{limit + rlim_t(free), before_.rlim_max};
    ASSERT_EQ(::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, &few, nullptr), 0);
    lowered_ = true;
  }

  int rotatorPort_ = 0;
  rlimit before_{};
  bool lowered_ = false;
};

class DescriptorExhaustionTest : public DescriptorFixture,
                                 public ::testing::WithParamInterface<PortCase> {
 protected:
  int PortUnderTest() const { return GetParam().rotator ? rotatorPort_ : port_; }
};

TEST_P(DescriptorExhaustionTest, PortPausesInsteadOfSpinningAndServesOnceThereIsRoom) {
  const bool rotator = GetParam().rotator;
  // Earlier connections on both ports: one of the other port stays, then one of this port
  // is served and leaves (in this order, so that its descriptor leaves no gap below).
  RawClient other(rotator ? port_ : rotatorPort_);
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(Served(other, !rotator));
  {
    RawClient earlier(PortUnderTest());
    ASSERT_TRUE(earlier.Connected());
    ASSERT_TRUE(Served(earlier, rotator)) << host_->Log().toStdString();
  }
  QThread::msleep(200);  // the earlier one's descriptor is given back

  ASSERT_NO_FATAL_FAILURE(LeaveFree(0));
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<RawClient>(PortUnderTest()));
    ASSERT_TRUE(waiting.back()->Connected());  // taken by the system's backlog
  }
  const QString said = rotator ? "Rotator: kann keine Verbindung annehmen"
                               : "Kann keine Verbindung annehmen";
  EXPECT_TRUE(host_->WaitLog(said)) << host_->Log().toStdString();
  const double cpuBefore = CpuSeconds(host_->Pid());
  QThread::msleep(1000);
  EXPECT_LT(CpuSeconds(host_->Pid()) - cpuBefore, 0.3) << "the host spins";
  EXPECT_EQ(host_->LogCount(said), 1);

  // Room again: the first waiting client is served, and the other port's still is.
  ASSERT_EQ(::prlimit(pid_t(host_->Pid()), RLIMIT_NOFILE, &before_, nullptr), 0);
  lowered_ = false;
  EXPECT_TRUE(Served(*waiting.front(), rotator)) << host_->Log().toStdString();
  if (rotator)
    EXPECT_TRUE(other.Send("P") && other.WaitContains("#", 3000));  // logged in: a report
  else
    EXPECT_TRUE(Served(other, true));
}

INSTANTIATE_TEST_SUITE_P(BothPorts, DescriptorExhaustionTest,
                         ::testing::Values(PortCase{"ClientPort", false},
                                           PortCase{"RotatorPort", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten descriptors left: the rotator clients that arrive first may not take the room the
// host's own port needs, nor strangers on that port the room of the rotator clients. Each
// port refuses cleanly (closed at once, RPRT -14) while eight would not be left besides;
// no accept fails.
using DescriptorCapsTest = DescriptorFixture;

TEST_F(DescriptorCapsTest, EachPortsCapCountsTheOthersDescriptors) {
  ASSERT_NO_FATAL_FAILURE(LeaveFree(10));
  std::vector<std::unique_ptr<RawClient>> rotators;
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    rotators.push_back(std::make_unique<RawClient>(rotatorPort_));
    ASSERT_TRUE(rotators.back()->Connected());
    if (!Served(*rotators.back(), true)) ++refused;
  }
  EXPECT_GE(refused, 1) << "the rotator port took descriptors the host's own port needs";
  // The host's own user still gets in; strangers beyond the room are closed at once.
  RawClient user(port_);
  ASSERT_TRUE(user.Connected());
  EXPECT_TRUE(Served(user, false)) << host_->Log().toStdString();
  std::vector<std::unique_ptr<RawClient>> strangers;
  for (int i = 0; i < 8; ++i) {
    strangers.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(strangers.back()->Connected());
  }
  EXPECT_TRUE(strangers.back()->WaitClosed(3000));
  const QString log = host_->Log();
  EXPECT_FALSE(log.contains("kann keine Verbindung annehmen", Qt::CaseInsensitive)) << log.toStdString();
}

}  // namespace
}  // namespace hostprocess
