/*
 * Puts a simulated module behind a Unix-domain stream socket and steers it by text lines. Listen
 * claims the socket path and must succeed before Run, whose single poll loop then watches the stop
 * pipe, the client, the listening socket and the control input. Client bytes gather in
 * clientInput_ until a request is whole and goes to the module's IoControl; port writes it caused
 * are reported through the sink before the answer goes back. Control lines act on the same module
 * from the same loop, so a stall holds up both.
 */
#include "modsimserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "inttext.h"
#include "modsimwire.h"

namespace {

// The address is zeroed first and the path must be shorter than sun_path, so the copied name keeps
// a zero byte after it. On Linux, where sun_path has 108 bytes, a path of 107 still fits.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// True when a server accepts connections on the socket at `address`.
bool SomeoneListens(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket file left by a server that has ended refuses the connection, so connecting tells a
  // live server from a leftover file.
  const bool live =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return live;
}

// A decimal number of degrees, nothing else; false for anything that is not one.
bool ParseDegrees(const std::string& text, double& degrees) {
  std::istringstream in(text);
  // The classic locale keeps "." as the decimal point whatever the global locale is. "12.5"
  // passes; "12,5" stops at the comma, the end of the text is not reached, and it is refused.
  in.imbue(std::locale::classic());
  in >> degrees;
  if (in.fail() || !std::isfinite(degrees)) return false;
  in >> std::ws;
  return in.eof();
}

std::string Trimmed(std::string text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// `module` must not be null: its clock is read here. That reading is the zero point of the t=
// times in the write lines.
ModSimServer::ModSimServer(std::shared_ptr<SimModule> module, std::string path, LineSink out)
    : module_(std::move(module)),
      path_(std::move(path)),
      out_(std::move(out)),
      origin_(module_->clock().Now()) {
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

ModSimServer::~ModSimServer() {
  // Dropping a connected client still reports "closed", so whatever the sink writes to must
  // outlive the server.
  DropClient();
  if (listenFd_ >= 0) ::close(listenFd_);
  // Only a path this object has bound is removed; after a Listen that failed because another
  // server holds the path, that server's file stays.
  if (ownsPath_) ::unlink(path_.c_str());
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

bool ModSimServer::Listen(std::string& error) {
  sockaddr_un address;
  if (!MakeAddress(path_, address)) {
    error = "socket path is empty or too long: " + path_;
    return false;
  }
  if (stopPipe_[0] < 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  struct stat info;
  // lstat does not follow a symbolic link, so a link at the path counts as "not a socket" and is
  // left alone, even if it points to one.
  if (::lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      error = path_ + " exists and is not a socket";
      return false;
    }
    if (SomeoneListens(address)) {
      error = "another server is listening on " + path_;
      return false;
    }
    ::unlink(path_.c_str());  // left behind by a server that ended without cleaning up
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 ||
      ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot bind " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // Set as soon as bind has made the file, before listen can fail, so that the destructor removes
  // it in that case too.
  ownsPath_ = true;
  if (::listen(listenFd_, 4) != 0) {
    error = "cannot listen on " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // Reported only after listen has succeeded: a process that waits for this line can connect at
  // once.
  out_("listening " + path_);
  return true;
}

void ModSimServer::Stop() {
  if (stopPipe_[1] >= 0) {
    const char byte = 1;
    // The pipe is non-blocking, so this cannot hang. If it is full, the write is lost without
    // harm, since a byte that ends Run is already waiting.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
  }
}

void ModSimServer::Run(int controlFd) {
  for (;;) {
    // Order matters: a departing client is seen before a new one is accepted.
    std::vector<pollfd> fds;
    fds.push_back({stopPipe_[0], POLLIN, 0});
    // The positions shift with what is open. With no client, clientAt and listenAt are both 1, so
    // clientAt means something only while clientFd_ is set, which is why the check below tests
    // clientFd_ first.
    const std::size_t clientAt = fds.size();
    if (clientFd_ >= 0) fds.push_back({clientFd_, POLLIN, 0});
    const std::size_t listenAt = fds.size();
    fds.push_back({listenFd_, POLLIN, 0});
    const std::size_t controlAt = fds.size();
    if (controlFd >= 0) fds.push_back({controlFd, POLLIN, 0});

    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The byte is not read out of the pipe, so a stop stays in force: a later Run would return at
    // once as well.
    if (fds[0].revents != 0) return;
    if (clientFd_ >= 0 && fds[clientAt].revents != 0 && !ServeClientInput()) DropClient();
    if (fds[listenAt].revents != 0) {
      // clientFd_ is looked at again after the client was served: if that client has just been
      // dropped, the one waiting is accepted in this same pass instead of being turned away.
      if (clientFd_ < 0) {
        AcceptClient();
      } else {
        RejectExtraClient();
      }
    }
    if (controlFd >= 0 && fds[controlAt].revents != 0) {
      char buffer[512];
      const ssize_t n = ::read(controlFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        controlFd = -1;  // end of the control lines; keep serving
        continue;
      }
      controlInput_.append(buffer, static_cast<std::size_t>(n));
      // One read may bring several lines or part of one. Complete lines run in order, and an
      // unfinished tail stays in controlInput_ for the next read.
      for (std::size_t end; (end = controlInput_.find('\n')) != std::string::npos;) {
        const std::string line = controlInput_.substr(0, end);
        controlInput_.erase(0, end + 1);
        if (HandleControlLine(line)) return;
      }
    }
  }
}

void ModSimServer::AcceptClient() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  clientFd_ = fd;
  // Requests are cut out of the stream by length alone, so bytes left from an earlier client would
  // shift the start of every request of this one.
  clientInput_.clear();
  out_("connected");
}

void ModSimServer::RejectExtraClient() {
  // One client at a time: a second one is turned away at once rather than left waiting.
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

void ModSimServer::DropClient() {
  if (clientFd_ < 0) return;
  ::close(clientFd_);
  clientFd_ = -1;
  clientInput_.clear();
  out_("closed");
}

// An interrupted call counts as "still there"; an end of stream, another receive error or a failed
// send returns false, and Run then drops the client.
bool ModSimServer::ServeClientInput() {
  char buffer[1024];
  const ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  clientInput_.append(buffer, static_cast<std::size_t>(n));

  std::size_t at = 0;
  // `at` moves over whole requests only, so it never passes the end and the subtraction cannot
  // wrap. With 13 bytes buffered and an in size of 4, the first request takes 6 + 4 = 10, and the
  // last 3 wait for more.
  while (clientInput_.size() - at >= modsimwire::kRequestHeader) {
    const auto* head = reinterpret_cast<const std::uint8_t*>(clientInput_.data() + at);
    // Built byte by byte, so the result does not depend on the host's byte order: 04 00 00 00
    // gives 4.
    const std::uint32_t code = std::uint32_t{head[0]} | std::uint32_t{head[1]} << 8 |
                               std::uint32_t{head[2]} << 16 | std::uint32_t{head[3]} << 24;
    const std::size_t inSize = head[4], outSize = head[5];
    if (clientInput_.size() - at < modsimwire::kRequestHeader + inSize) break;

    // outSize comes from one byte, at most 255, so status and payload always fit.
    std::uint8_t answer[1 + modsimwire::kMaxPayload] = {};
    const bool accepted = module_->IoControl(code, head + modsimwire::kRequestHeader,
                                             static_cast<std::uint32_t>(inSize), answer + 1,
                                             static_cast<std::uint32_t>(outSize));
    answer[0] = accepted ? modsimwire::kAccepted : modsimwire::kRefused;
    if (!accepted) std::memset(answer + 1, 0, outSize);
    at += modsimwire::kRequestHeader + inSize;
    // Reported before the answer is sent: once the client has its answer, the line for its write
    // has already gone to the sink.
    if (accepted) ReportWrites();
    if (!modsimwire::SendAll(clientFd_, answer, 1 + outSize)) return false;
  }
  clientInput_.erase(0, at);
  return true;
}

void ModSimServer::ReportWrites() {
  // Taking the writes empties the module's record, so none is reported twice. One made 1.5 ms
  // after origin_ reads t=1.500.
  for (const PortWrite& write : module_->TakePort1Writes()) {
    const double ms = std::chrono::duration<double, std::milli>(write.time - origin_).count();
    char line[96];
    std::snprintf(line, sizeof line, "write 0x%02X t=%.3f", write.value, ms);
    out_(line + HabitWriteText(write));
  }
}

void ModSimServer::Stall(int ms) {
  // Nothing is read or answered meanwhile, as on a stalled link; the system still queues
  // new connections. Stop() ends the stall too.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd stop{stopPipe_[0], POLLIN, 0};
    // The cast above cuts off fractions, hence the + 1. Just after "stall 5" begins, slightly
    // under 5 ms are left, which becomes 4; polling for 4 would end the stall early.
    const int n = ::poll(&stop, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return;  // the byte stays in the pipe, so Run ends next
    if (n < 0 && errno != EINTR) return;
  }
}

bool ModSimServer::HandleControlLine(const std::string& rawLine) {
  const std::string line = Trimmed(rawLine);
  if (line.empty()) return false;
  // Only a space parts the word from its argument. Without one, substr(0, npos) takes the whole
  // line as the word and the argument is empty.
  const auto space = line.find(' ');
  const std::string word = line.substr(0, space);
  const std::string argument = space == std::string::npos ? "" : Trimmed(line.substr(space));

  if (word == "quit" && argument.empty()) return true;
  if (word == "silent" && argument.empty()) {
    module_->SetAnswering(false);
    out_("ok silent");
  } else if (word == "answer" && argument.empty()) {
    module_->SetAnswering(true);
    out_("ok answer");
  } else if (word == "angle" && !argument.empty()) {
    double degrees;
    if (!ParseDegrees(argument, degrees)) {
      out_("error: bad angle " + argument);
      return false;
    }
    module_->SetShaftAngle(degrees);
    // Echoes the argument as typed; the module passes the angle through ClampAngle, so the shaft
    // may stand elsewhere. The state line shows where.
    out_("ok angle " + argument);
  } else if ((word == "blocked" || word == "stuck") && (argument == "on" || argument == "off")) {
    const bool on = argument == "on";
    if (word == "blocked") {
      module_->SetBlocked(on);
    } else {
      module_->SetReadingStuck(on);
    }
    out_("ok " + word + " " + argument);
  } else if (word == "noise" && !argument.empty()) {
    const IntText counts = ReadIntText(argument);
    if (!counts.valid || counts.value < 0 || counts.value > 255) {
      out_("error: bad noise " + argument);
      return false;
    }
    module_->SetConverterNoise(counts.value);
    out_("ok noise " + argument);
  } else if (word == "stall" && !argument.empty()) {
    const IntText ms = ReadIntText(argument);
    if (!ms.valid || ms.value < 0 || ms.value > kLongestStallMs) {
      out_("error: bad stall " + argument);
      return false;
    }
    // Reported before the stall starts, so the reader of the lines knows that it has been taken
    // up.
    out_("ok stall " + argument);
    Stall(ms.value);
  } else if (HandleHabitLine(word, argument)) {
    // a rotator habit: lag, coast, backlash
  } else if (word == "state" && argument.empty()) {
    out_("state " + module_->StateText(false) + HabitStateText());
  } else {
    out_("error: unknown command " + line);
  }
  return false;
}

// Empty while no habit is on, which keeps the write line in its short form.
std::string ModSimServer::HabitWriteText(const PortWrite& write) const {
  if (!module_->Habits().Any()) return {};
  char text[48];
  std::snprintf(text, sizeof text, " speed=%.2f", write.shaftSpeed);
  return text;
}

// Habits at zero are left out: a lag of 200 ms and a play of 1.5 degrees give " lag=200
// backlash=1.5".
std::string ModSimServer::HabitStateText() const {
  const SimRotatorHabits habits = module_->Habits();
  const auto ms = [](std::chrono::nanoseconds d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::string text;
  if (habits.startLag.count() > 0) text += " lag=" + ms(habits.startLag);
  if (habits.coast.count() > 0) text += " coast=" + ms(habits.coast);
  if (habits.backlash > 0) {
    char degrees[32];
    std::snprintf(degrees, sizeof degrees, " backlash=%.1f", habits.backlash);
    text += degrees;
  }
  return text;
}

bool ModSimServer::HandleHabitLine(const std::string& word, const std::string& argument) {
  // A habit word without an argument is not taken here, so the caller reports it as an unknown
  // command.
  if ((word != "lag" && word != "coast" && word != "backlash") || argument.empty()) return false;
  // SetHabits takes the whole set, so the present values are fetched and one is changed; starting
  // from an empty set would switch the other habits off.
  SimRotatorHabits habits = module_->Habits();
  if (word == "backlash") {
    double degrees;
    if (!ParseDegrees(argument, degrees) || degrees < 0 || degrees > kLongestBacklash) {
      out_("error: bad backlash " + argument);
      return true;
    }
    habits.backlash = degrees;
  } else {
    const IntText ms = ReadIntText(argument);
    if (!ms.valid || ms.value < 0 || ms.value > kLongestHabitMs) {
      out_("error: bad " + word + " " + argument);
      return true;
    }
    (word == "lag" ? habits.startLag : habits.coast) = std::chrono::milliseconds(ms.value);
  }
  module_->SetHabits(habits);
  out_("ok " + word + " " + argument);
  return true;
}
