// build/bin/tarvex against peers that are not its client: connections that stream data
// without logging in, a stream of attempts on a remembered password, repeated failures
// from one address, more connections than the host takes, too few descriptors, and the
// password sent again after login. Raw loopback peers from several 127.x addresses.
#include <sys/resource.h>

#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "hostprocess_fixture.h"
#include "passwordcheck.h"

namespace hostprocess {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kDenied = "kein Zugang erlaubt";
const std::string kGranted = "ok, Zugang erlaubt";

// A peer address of its own for each of `count` strangers: 127.0.0.2, 127.0.0.3, ...
std::string StrangerAddress(int index) { return "127.0.0." + std::to_string(2 + index); }

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Peers that keep sending without ever logging in, each from an address of its own, on
// threads of their own until the object goes; a peer that the host closes, or that cannot
// send for 200 ms, connects again. Each takes its answers after every send and counts
// the refusals among them.
class Streamers {
 public:
  Streamers(int port, int count, std::size_t block, int pauseMs = 0) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, port, i, block, pauseMs] {
        const std::string data(block, 'x');
        while (!stop_) {
          RawClient peer(port, StrangerAddress(i).c_str());
          if (!peer.Connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
          }
          int counted = 0;
          while (!stop_ && peer.Send(data)) {
            sent_ += data.size();
            peer.WaitUntil([](const std::string&) { return false; }, 1);  // takes what came
            const int denied = Occurrences(peer.Received(), kDenied);
            denied_ += denied - counted;
            counted = denied;
            if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          }
        }
      });
  }
  ~Streamers() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  long long Sent() const { return sent_; }
  int Denied() const { return denied_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::atomic<int> denied_{0};
  std::vector<std::thread> threads_;
};

class HostStrangersTest : public HostProcessFixture {
 protected:
  std::string PlainIni() const { return HostIni("sim"); }
  // A remembered digest as the prompt leaves it (with a quarter of the rounds, so that
  // the test weighs less on a busy machine; each check still takes many round trips).
  std::string DigestIni() const {
    return HostIni("sim", "Password=*\nPasswordDigest=" +
                              PasswordCheck::Remember(kPassword, PasswordCheck::kDefaultIterations / 4)
                                  .Stored());
  }

  std::unique_ptr<RawClient> LoggedIn(const char* from = "127.0.0.1") {
    auto client = std::make_unique<RawClient>(port_, from);
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(client->Send(kPassword));
    EXPECT_TRUE(client->WaitContains(kGranted)) << client->Received();
    client->Received().clear();
    return client;
  }

  // Logs in once the connections that are going have been handled (until then the cap
  // may turn it away); tries again for a bounded time.
  bool LoginOnceAlone() {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      RawClient user(port_);
      if (user.Connected() && user.Send(kPassword) && user.WaitContains(kGranted, 500)) return true;
    }
    return false;
  }
};

TEST_F(HostStrangersTest, StreamersNeverDelayOrSwallowALoggedInClientsCommands) {
  StartHost(PlainIni());
  auto client = LoggedIn();
  Streamers streamers(port_, 8, 1 << 20);
  ASSERT_TRUE(host_->WaitLog("Bytes oder mehr vor der Anmeldung")) << host_->Log().toStdString();
  for (int i = 0; i < 10; ++i) {
    // N350 and the S right behind it stay two commands, each answered.
    client->Received().clear();
    ASSERT_TRUE(client->Send("N350"));
    ASSERT_TRUE(client->WaitContains("ok Goto 350")) << client->Received();
    ASSERT_TRUE(client->Send("S"));
    ASSERT_TRUE(client->WaitContains("ok, Stop ")) << "try " << i << ": " << client->Received();
    EXPECT_EQ(client->Received().find("huch, wat dat"), std::string::npos) << client->Received();
  }
  // Each was closed, connected again and closed again.
  EXPECT_GT(host_->LogCount("Bytes oder mehr vor der Anmeldung"), 8);
  // The strangers' bytes are neither answered as attempts by the megabyte nor logged.
  EXPECT_LT(Occurrences(client->Received(), kDenied), 10);
  EXPECT_FALSE(host_->Log().contains("xxxx"));
}

TEST_F(HostStrangersTest, RememberedPasswordAttemptsStayBoundedAndTheUsersLoginIsNotQueuedBehind) {
  StartHost(DigestIni());
  // The user connects first, then eight strangers send a 255-byte attempt every 2 ms.
  RawClient user(port_);
  ASSERT_TRUE(user.Connected());
  const long long rssBefore = ProcStatus(host_->Pid(), "VmRSS");
  {
    constexpr int kAttackers = 8;
    Streamers attackers(port_, kAttackers, 255, 2);
    // Every stranger has failed by now (one that has not goes first), and their attempts
    // go on for a while.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return attackers.Denied() >= kAttackers; }, 30000))
        << attackers.Denied();
    QThread::msleep(1000);
    // Memory stays where it was: attempts are not piled up. (An AddressSanitizer build
    // keeps freed memory in quarantine, so there the figure says nothing.)
    const long long rssDuring = ProcStatus(host_->Pid(), "VmRSS");
    if (!kSanitized) {
      EXPECT_LT(rssDuring - rssBefore, 30 * 1024) << rssBefore << " kB -> " << rssDuring << " kB";
    }

    const int before = attackers.Denied();
    ASSERT_TRUE(user.Send(kPassword));
    ASSERT_TRUE(user.WaitContains(kGranted, 10000)) << attackers.Denied();
    // Not queued behind them: only the two checks already running went before it (and
    // rarely one that ended while the attempt was on its way).
    EXPECT_LE(attackers.Denied() - before, 3);
    // Their answers went to them: the user got its own alone.
    EXPECT_EQ(user.Received(), kGranted);
  }
  // Logged in, the user is served as usual.
  user.Received().clear();
  ASSERT_TRUE(user.Send("S"));
  EXPECT_TRUE(user.WaitContains("ok, Stop ")) << user.Received();
}

TEST_F(HostStrangersTest, RepeatedFailuresFromOneAddressAreSlowedNeverLockedOutAndOnlyThere) {
  StartHost(PlainIni());
  RawClient peer(port_, "127.0.0.2");
  ASSERT_TRUE(peer.Connected());
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> answeredAt;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(peer.Send("falsch"));
    ASSERT_TRUE(peer.WaitUntil(
        [&](const std::string& r) { return Occurrences(r, kDenied) == i + 1; }, 10000));
    answeredAt.push_back(clock.elapsed());
  }
  // Three failures are free; then each attempt waits, twice as long as the one before.
  for (int i = 3; i < 6; ++i)
    EXPECT_GE(answeredAt[std::size_t(i)] - answeredAt[std::size_t(i - 1)], (250 << (i - 3)) - 10)
        << "attempt " << i + 1;

  // Its next attempt now waits two seconds; another address is not held up by that:
  // its grant comes before the slowed attempt could be answered.
  ASSERT_TRUE(peer.Send(kPassword));
  RawClient other(port_, "127.0.0.3");
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.Send(kPassword));
  ASSERT_TRUE(other.WaitContains(kGranted, 10000)) << other.Received();
  EXPECT_LT(clock.elapsed() - answeredAt.back(), 1990);
  EXPECT_EQ(Occurrences(peer.Received(), kGranted), 0) << peer.Received();  // not its answer
  // And the slowed attempt still gets in.
  ASSERT_TRUE(peer.WaitContains(kGranted, 10000)) << peer.Received();
  EXPECT_GE(clock.elapsed() - answeredAt.back(), 1990);
}

TEST_F(HostStrangersTest, ConnectionsBeyondTheCapAreClosedAtOnceAndThatIsLoggedOnce) {
  StartHost(PlainIni());
  constexpr int kCap = 16;
  std::vector<std::unique_ptr<RawClient>> open;
  for (int i = 0; i < kCap; ++i) {
    open.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(open.back()->Connected());
  }
  ASSERT_TRUE(open.front()->Send("falsch"));  // answered: the host has taken them all
  ASSERT_TRUE(open.front()->WaitContains(kDenied));
  for (int i = 0; i < 4; ++i) {
    RawClient extra(port_);
    ASSERT_TRUE(extra.Connected());  // the system accepts it, then the host closes it
    EXPECT_TRUE(extra.WaitClosed()) << "connection " << kCap + i + 1;
  }
  ASSERT_TRUE(host_->WaitLog("Verbindung abgewiesen: schon 16 Verbindungen offen"));
  EXPECT_EQ(host_->LogCount("Verbindung abgewiesen"), 1);
  // Those within the cap were left alone.
  EXPECT_FALSE(open.back()->WaitClosed(200));

  // Once one goes, there is room again.
  open.erase(open.begin());
  ASSERT_TRUE(host_->WaitLog("ServerSocketClientDisconnect"));
  {
    RawClient next(port_);
    ASSERT_TRUE(next.Connected());
    EXPECT_FALSE(next.WaitClosed(300));
  }
  open.clear();
  EXPECT_TRUE(LoginOnceAlone()) << host_->Log().toStdString();
}

TEST_F(HostStrangersTest, WithFewDescriptorsTheCapLeavesRoomSoTheHostNeitherSpinsNorLocksOut) {
  StartHost(PlainIni(), [] {
    const rlimit few{24, 24};  // room for fewer connections than the cap
    ::setrlimit(RLIMIT_NOFILE, &few);
  });
  std::vector<std::unique_ptr<RawClient>> peers;
  for (int i = 0; i < 40; ++i) {
    peers.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(peers.back()->Connected());  // taken by the system's backlog
  }
  ASSERT_TRUE(host_->WaitLog("Verbindung abgewiesen: schon ")) << host_->Log().toStdString();
  // Those beyond the cap are closed; the host does not spin on them.
  EXPECT_TRUE(peers.back()->WaitClosed());
  const double cpuBefore = CpuSeconds(host_->Pid());
  QThread::msleep(1000);
  EXPECT_LT(CpuSeconds(host_->Pid()) - cpuBefore, 0.3) << "the host spins";
  EXPECT_EQ(host_->LogCount("Verbindung abgewiesen"), 1);
  EXPECT_FALSE(host_->Log().contains("Kann keine Verbindung annehmen")) << host_->Log().toStdString();

  // Once they are gone, the user gets in.
  peers.clear();
  EXPECT_TRUE(LoginOnceAlone()) << host_->Log().toStdString();
}

TEST_F(HostStrangersTest, ThePasswordIsNeverLoggedWhateverTheConnectionsState) {
  StartHost(PlainIni());
  auto client = LoggedIn();
  // Sent again after login it is a command and answered like one; in the log it is hidden.
  ASSERT_TRUE(client->Send(kPassword));
  ASSERT_TRUE(client->WaitContains(std::string(kPassword) + " huch, wat dat"));
  // A second connection sends it as its own attempt, and a wrong one.
  RawClient second(port_, "127.0.0.2");
  ASSERT_TRUE(second.Connected());
  ASSERT_TRUE(second.Send("falsch"));
  ASSERT_TRUE(second.WaitContains(kDenied));
  ASSERT_TRUE(second.Send(kPassword));
  ASSERT_TRUE(second.WaitContains(kGranted));
  ASSERT_TRUE(second.Send(kPassword));
  ASSERT_TRUE(second.WaitContains(std::string(kPassword) + " huch, wat dat"));
  ASSERT_TRUE(host_->WaitLog("******** huch, wat dat"));
  const QString log = host_->Log();
  EXPECT_FALSE(log.contains(kPassword)) << log.toStdString();
  EXPECT_FALSE(log.contains("falsch")) << log.toStdString();
  EXPECT_GE(log.count("********"), 4);
}

}  // namespace
}  // namespace hostprocess
