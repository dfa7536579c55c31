// The host's client connections at the socket level: a message larger than one receive,
// a peer that closes right behind its last text, a peer that resets the connection, a
// peer that stops reading, and a stranger that sends far more than a password attempt. Raw POSIX peers, so that what goes on the wire is exact.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPushButton>

#include "hostwindow_fixture.h"

namespace hosttest {
namespace {

// A blocking loopback client on a plain descriptor; reads run the host's event loop.
class RawPeer {
 public:
  explicit RawPeer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return connected_; }
  // One send call: loopback hands it to the host as one read.
  void Send(const std::string& text) {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  // Collects what the host sends until it equals `text` or `ms` pass.
  bool WaitFor(const std::string& text, int ms = 5000) {
    return WaitUntil(
        [&] {
          char chunk[4096];
          const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) received_.append(chunk, size_t(n));
          return received_ == text;
        },
        ms);
  }
  const std::string& Received() const { return received_; }
  void Clear() { received_.clear(); }
  // Waits until the host closes the connection (an end or a reset).
  bool WaitClosed(int ms = 5000) {
    return WaitUntil(
        [&] {
          char chunk[4096];
          const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) received_.append(chunk, size_t(n));
          return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        ms);
  }
  // Closes with a reset instead of the orderly end.
  void Reset() {
    const linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
  }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

class HostSocketTest : public HostWindowTest {
 protected:
  std::unique_ptr<RawPeer> LoggedInRawPeer() {
    auto peer = std::make_unique<RawPeer>(port_);
    EXPECT_TRUE(peer->Connected());
    peer->Send(kPassword);
    EXPECT_TRUE(peer->WaitFor("ok, Zugang erlaubt"));
    peer->Clear();
    return peer;
  }
  std::string StopReply() const {
    std::int32_t position = 0;
    motinter::ReadPosition(position);
    return "ok, Stop S" + std::to_string(position) + "#" + std::to_string(position) + "," +
           std::to_string(motinter::Target.load());
  }
};

TEST_F(HostSocketTest, MessageLargerThanOneReceiveIsOneTextCutTo255) {
  StartHost();
  auto peer = LoggedInRawPeer();
  // Far more than one receive takes: the rest is part of the same message and is dropped,
  // not taken as further commands.
  peer->Send(std::string(20000, 'X'));
  ASSERT_TRUE(peer->WaitFor(std::string(255, 'X'))) << peer->Received().size();
  peer->Clear();
  peer->Send("S");
  ASSERT_TRUE(peer->WaitFor(StopReply())) << peer->Received();
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.mid(lines.size() - 5, 3),
            QStringList({QString(255, 'X'), QString(255, 'X'), "S"}));
}

TEST_F(HostSocketTest, TextRightBeforeTheCloseIsExecutedThenTheDisconnectHandled) {
  StartHost();
  auto peer = LoggedInRawPeer();
  peer->Send("S");
  peer->Close();
  ASSERT_TRUE(WaitUntil([&] { return LastLogLine() == "ServerSocketClientDisconnect"; }));
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.first(), "S");
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(OpenErrorBoxes().empty());
}

TEST_F(HostSocketTest, ResetByThePeerIsADisconnectNotAnError) {
  StartHost();
  auto peer = LoggedInRawPeer();
  peer->Reset();
  ASSERT_TRUE(WaitUntil([&] { return LastLogLine() == "ServerSocketClientDisconnect"; }));
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(OpenErrorBoxes().empty());
  EXPECT_EQ(LogLines().count("ServerSocketClientDisconnect"), 1);
  auto again = LoggedInRawPeer();  // the next client gets in
}

TEST_F(HostSocketTest, RepliesToAPeerThatStopsReadingAreDroppedNotQueued) {
  StartHost();
  auto stuck = LoggedInRawPeer();
  // More replies than the socket buffers of both ends hold (a few MB on loopback). Each
  // command is taken alone, before the next is sent, and gives a known reply.
  constexpr int kCommands = 24000;
  std::size_t replied = 0;
  for (int i = 0; i < kCommands; ++i) {
    std::string command = "Y" + std::to_string(i);
    command.resize(250, 'Y');
    stuck->Send(command);
    const std::string reply = (command + " huch, wat dat").substr(0, 255);
    const QDeadlineTimer deadline(2000);
    while (window_->ReplyText() != reply && !deadline.hasExpired())
      QCoreApplication::processEvents();
    ASSERT_EQ(window_->ReplyText(), reply) << "command " << i;
    replied += reply.size();
  }
  // The window still serves at once.
  Child<QPushButton>("bStop")->click();
  EXPECT_TRUE(LastLogLine().startsWith("ok, Stop S")) << LastLogLine().toStdString();
  EXPECT_TRUE(OpenErrorBoxes().empty());
  // What the socket could not take then is gone, not sent later.
  stuck->WaitFor("<everything that is still on its way>", 500);
  EXPECT_GT(stuck->Received().size(), 0u);
  EXPECT_LT(stuck->Received().size() + 1000000, replied);
}

TEST_F(HostSocketTest, StrangerSendingFarMoreThanAnAttemptIsClosedAndTheClientServedOn) {
  StartHost();
  auto client = LoggedInRawPeer();
  RawPeer stranger(port_);
  ASSERT_TRUE(stranger.Connected());
  stranger.Send(std::string(ClientServer::kPreLoginReadLimit, 'x'));
  ASSERT_TRUE(stranger.WaitClosed());
  EXPECT_EQ(LastLogLine(), "Verbindung von 127.0.0.1 geschlossen: 4096 Bytes oder mehr vor der "
                           "Anmeldung");
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_TRUE(client->Received().empty()) << "the stranger's bytes were answered";
  client->Send("S");
  EXPECT_TRUE(client->WaitFor(StopReply())) << client->Received();
}

TEST_F(HostSocketTest, LongAttemptBelowTheBoundIsOneAttemptAndTheStrangerStays) {
  StartHost();
  RawPeer stranger(port_);
  ASSERT_TRUE(stranger.Connected());
  stranger.Send(std::string(ClientServer::kPreLoginReadLimit - 1, 'x'));
  ASSERT_TRUE(stranger.WaitFor("kein Zugang erlaubt"));
  stranger.Send(kPassword);
  EXPECT_TRUE(stranger.WaitFor("kein Zugang erlaubtok, Zugang erlaubt")) << stranger.Received();
}

}  // namespace
}  // namespace hosttest
