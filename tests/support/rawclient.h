#pragma once
// A raw loopback TCP client on a plain descriptor, for the process tests of both ports:
// from any 127.x.y.z address, so that tests can play several peers, with every wait
// bounded. Two ways to read: collected into Received() (WaitUntil and friends), or one
// recv call at a time as a tracking program reads (ReceiveOnce, Collect). POSIX only.
// Against a server in the test's own process, WaitBy lets the waits turn its event loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class RawClient {
 public:
  using Clock = std::chrono::steady_clock;

  RawClient() = default;
  // Connects once from `from`; sends block 200 ms at most.
  RawClient(int port, const char* from = "127.0.0.1") {
    Open(0);
    const timeval sendLimit{0, 200000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ConnectTo(port);
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects to 127.0.0.1:port, retrying until `ms` pass (the host may be starting).
  bool Connect(int port, int ms = 5000, int receiveBuffer = 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
      Open(receiveBuffer);
      if (ConnectTo(port)) return connected_ = true;
      ::usleep(20000);
    } while (Clock::now() < deadline);
    Close();
    return false;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of the orderly end.
  void Reset() {
    const linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
  }
  bool Connected() const { return connected_; }
  int fd() const { return fd_; }

  // Each wait of WaitUntil and friends calls `turn` (a turn of the event loop, say) and
  // then takes what has come, instead of sleeping in poll.
  void WaitBy(std::function<void()> turn) { turn_ = std::move(turn); }

  // False once the host has closed or reset the connection.
  bool Send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }

  // Collects what comes until `done(received)` holds, the peer closes, or `ms` pass.
  bool WaitUntil(const std::function<bool(const std::string&)>& done, int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done(received_)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (closed_ || left.count() <= 0) return false;
      Poll(int(std::min<long long>(left.count(), 50)));
    }
    return true;
  }
  // Until everything received equals `text`.
  bool WaitFor(std::string_view text, int ms = 5000) {
    return WaitUntil([text](const std::string& r) { return r == text; }, ms);
  }
  bool WaitContains(std::string_view text, int ms = 5000) {
    return WaitUntil([text](const std::string& r) { return r.find(text) != std::string::npos; }, ms);
  }
  // Waits until the host closes the connection (an end or a reset).
  bool WaitClosed(int ms = 5000) {
    WaitUntil([](const std::string&) { return false; }, ms);
    return closed_;
  }
  std::string& Received() { return received_; }
  // Forgets everything received so far, also what still comes until the line has been
  // quiet for `settleMs`.
  void Drain(int settleMs = 50) {
    for (std::optional<std::string> part; (part = ReceiveOnce(65536, settleMs)) && !part->empty();) {
    }
    received_.clear();
  }

  // One recv of at most `max` bytes within `ms`: the bytes, "" when the peer closed, or
  // nullopt when nothing came.
  std::optional<std::string> ReceiveOnce(std::size_t max, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    std::string buffer(max, '\0');
    const ssize_t n = ::recv(fd_, buffer.data(), max, 0);
    if (n <= 0) return std::string();
    buffer.resize(std::size_t(n));
    return buffer;
  }
  // Everything that comes until the line has been quiet for `quietMs` after the last
  // byte (or `emptyMs` with none at all); "<closed>" is appended when the peer closed.
  std::string Collect(int quietMs = 40, int emptyMs = 200, int totalMs = 3000) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    while (Clock::now() < deadline) {
      const auto part = ReceiveOnce(65536, got.empty() ? emptyMs : quietMs);
      if (!part) break;
      if (part->empty()) return got + "<closed>";
      got += *part;
    }
    return got;
  }
  // Sends `bytes` and collects the reply.
  std::string Exchange(const std::string& bytes) {
    Send(bytes);
    return Collect();
  }

 private:
  void Open(int receiveBuffer) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  bool ConnectTo(int port) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(uint16_t(port));
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  void Poll(int ms) {
    if (turn_) {
      turn_();
      ms = 0;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0)
      received_.append(chunk, std::size_t(n));
    else
      closed_ = true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
  std::function<void()> turn_;
};

}  // namespace testsupport
