// The file calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "filecalls.h"

namespace fs = std::filesystem;

namespace filecalls {

namespace {

// One write bit is enough, whoever it belongs to; a failed status call counts as not writable.
bool HasWriteBit(const fs::path& path) {
  std::error_code ec;
  fs::perms p = fs::status(path, ec).permissions();
  if (ec) return false;
  return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
         fs::perms::none;
}

// write() may take only part of the bytes, so each round continues after those taken. Empty input
// succeeds without a call.
bool WriteAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncDirectory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // makes the rename itself durable; a failure here loses nothing
    ::close(fd);
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is no error: the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // The bytes read so far are dropped, so a caller never takes part of a file for the whole.
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool MayReplace(const fs::path& file, bool exists, const fs::path& dir) {
  // Checked on the mode bits as well as for this user: a superuser passes access().
  if (exists && !HasWriteBit(file)) return false;
  if (!HasWriteBit(dir)) return false;
  if (exists && ::access(file.c_str(), W_OK) != 0) return false;
  // Adding or renaming an entry needs both write and search permission on the directory.
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool WriteNewFile(const fs::path& path, const std::string& bytes, fs::perms mode) {
  // O_EXCL with O_CREAT fails on any existing name, a symbolic link included.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  // The umask reduces the mode given to open(), so the exact bits are set here, before the sync.
  if (ok && mode != fs::perms::unknown)
    ok = ::fchmod(fd, static_cast<mode_t>(mode & fs::perms::mask)) == 0;
  ok = ok && ::fsync(fd) == 0;
  // close() stands first in the expression so that it runs even after an earlier failure; its own
  // failure fails the write too.
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool RenameOver(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // A bare name such as "a.ini" has no parent path, so "." is synced instead.
  fs::path dir = to.parent_path();
  SyncDirectory(dir.empty() ? fs::path(".") : dir);
  return true;
}

std::string PathText(const fs::path& path) { return path.native(); }

fs::path PathFromText(const std::string& text) { return fs::path(text); }

}  // namespace filecalls
