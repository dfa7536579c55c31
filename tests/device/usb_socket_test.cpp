// Port access over the unix driver: the command blocks are checked where they leave the
// process, at a recording socket peer, and two threads share one device. (Unix-domain
// sockets: not built on Windows.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "modsimserver.h"
#include "modsimwire.h"
#include "portaccess_fixture.h"
#include "simmodule.h"
#include "tempdir.h"
#include "usb.h"

using namespace std::chrono_literals;

namespace {

using testsupport::TempDir;

// A peer of the unix driver that records each request and answers from a script.
class RecordingPeer {
 public:
  struct Request {
    std::uint32_t code;
    std::vector<std::uint8_t> in;
    std::size_t outSize;
  };

  explicit RecordingPeer(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bound_ = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listenFd_, 1) == 0;
    if (bound_) thread_ = std::thread([this] { Serve(); });
  }
  // Also ends a connection the driver still holds (a test that failed half-way), so that
  // the serving thread never keeps the test waiting.
  ~RecordingPeer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (clientFd_ >= 0) ::shutdown(clientFd_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
  }
  bool bound() const { return bound_; }

  // Every answer carries these bytes (cut to the requested size).
  void AnswerWith(std::array<std::uint8_t, 4> bytes) {
    std::lock_guard lock(mutex_);
    answer_ = bytes;
  }
  std::vector<Request> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      if (closing_) {
        ::close(fd);
        return;
      }
      clientFd_ = fd;
    }
    for (;;) {
      std::uint8_t head[6];
      if (!modsimwire::ReadExactly(fd, head, 6)) break;
      Request request;
      request.code = head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t{head[3]} << 24;
      request.in.resize(head[4]);
      request.outSize = head[5];
      if (!modsimwire::ReadExactly(fd, request.in.data(), request.in.size())) break;
      std::vector<std::uint8_t> reply(1 + request.outSize, 0);
      reply[0] = 1;
      {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < request.outSize && i < answer_.size(); ++i)
          reply[1 + i] = answer_[i];
        requests_.push_back(request);
      }
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
        break;
    }
    std::lock_guard lock(mutex_);
    clientFd_ = -1;
    ::close(fd);
  }

  int listenFd_ = -1;
  int clientFd_ = -1;     // guarded by mutex_
  bool closing_ = false;  // guarded by mutex_
  bool bound_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::array<std::uint8_t, 4> answer_{0, 0, 0, 0};
  std::vector<Request> requests_;
};

TEST_F(PortAccess, BlocksLeaveAsBytesWithControlCode4AndTheAnswerSizes) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  RecordingPeer peer(dir.File("mod.sock"));
  ASSERT_TRUE(peer.bound());
  peer.AnswerWith({0xC3, 0x5A, 0x77, 0x77});
  ASSERT_TRUE(OpenMotorDevice({"unix:" + dir.File("mod.sock")}));

  EXPECT_TRUE(WriteDevicePort(1, 0xAB));
  std::uint8_t value = 0;
  EXPECT_TRUE(ReadDevicePort(0, value));
  EXPECT_EQ(value, 0x5A);  // byte 1 of the answer, not byte 0
  EXPECT_TRUE(CloseMotorDevice());

  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, 4u);
  EXPECT_EQ(requests[0].in, (std::vector<std::uint8_t>{0x15, 0x01, 0xAB, 0x00}));
  EXPECT_EQ(requests[0].outSize, 4u);
  EXPECT_EQ(requests[1].code, 4u);
  EXPECT_EQ(requests[1].in, (std::vector<std::uint8_t>{0x14, 0x00, 0x00, 0x00}));
  EXPECT_EQ(requests[1].outSize, 2u);
}

TEST_F(PortAccess, TwoThreadsShareTheUnixDeviceWithoutMixingAnswers) {
  // Without one request/answer pair at a time, one thread would take the other's answer.
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  auto module = std::make_shared<SimModule>(std::make_shared<ManualClock>(),
                                            SimModuleConfig{40.0, 0ms, 0.0});
  ModSimServer server(module, dir.File("mod.sock"), [](const std::string&) {});
  std::string error;
  ASSERT_TRUE(server.Listen(error)) << error;
  std::thread serving([&] { server.Run(-1); });

  ASSERT_TRUE(OpenMotorDevice({"unix:" + dir.File("mod.sock")}));
  ASSERT_TRUE(WriteDevicePort(1, 0x5A));
  constexpr int kRounds = 2000;
  int wrongLatch = 0, wrongConverter = 0, failed = 0;
  std::thread latchReader([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::uint8_t v = 0;
      if (!ReadDevicePort(1, v)) ++failed;
      else if (v != 0x5A) ++wrongLatch;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    std::uint8_t v = 0;
    if (!ReadDevicePort(0, v)) ++failed;
    else if (v != 255) ++wrongConverter;  // the shaft rests at 0 degrees
  }
  latchReader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrongLatch, 0);
  EXPECT_EQ(wrongConverter, 0);

  EXPECT_TRUE(CloseMotorDevice());
  server.Stop();
  serving.join();
}

}  // namespace
