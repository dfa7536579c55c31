#pragma once
// A fresh private directory below the system's temporary folder, removed with everything
// in it when the object ends (permissions restored first, so that a test that made it or
// a file in it read-only cannot leave it behind), and the file helpers of the tests.
// Names stay short: Unix-domain socket paths live here. Paths are std::filesystem::path,
// so names beyond ASCII work on Windows too.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testsupport {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "projtest") {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(rd()));
      const fs::path candidate = base / (prefix + suffix);
      if (fs::create_directory(candidate, ec)) path_ = candidate;  // false when it existed
    }
    if (!path_.empty()) fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  ~TempDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;  // (on Windows this clears the read-only attribute)
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name given as UTF-8, in the platform's form (wide on Windows).
inline std::filesystem::path Utf8Name(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Names of the entries in `dir` (UTF-8, sorted, each followed by a blank), to show that no
// temporary file was left behind.
inline std::string DirectoryListing(const std::filesystem::path& dir) {
  std::set<std::string> sorted;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::u8string name = e.path().filename().u8string();
    sorted.emplace(name.begin(), name.end());
  }
  std::string names;
  for (const auto& name : sorted) names += name + " ";
  return names;
}

// The platform's read-only mark: no write permission bits on POSIX, the read-only
// attribute on Windows.
constexpr std::filesystem::perms kWriteBits = std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_write |
                                              std::filesystem::perms::others_write;

inline void MakeReadOnly(const std::filesystem::path& path) {
#ifdef _WIN32
  SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
#else
  std::filesystem::permissions(path, kWriteBits, std::filesystem::perm_options::remove);
#endif
}

inline void MakeWritable(const std::filesystem::path& path) {
#ifdef _WIN32
  SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) & ~FILE_ATTRIBUTE_READONLY);
#else
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
#endif
}

inline bool IsReadOnly(const std::filesystem::path& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  return (std::filesystem::status(path).permissions() & kWriteBits) ==
         std::filesystem::perms::none;
#endif
}

// The file held open for reading by another handle, as an editor or a virus scanner holds
// it: on Windows shared for reading and writing but not for deletion, as most programs
// open a file.
class HeldOpen {
 public:
  explicit HeldOpen(const std::filesystem::path& path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  }
  ~HeldOpen() {
#ifdef _WIN32
    if (ok()) CloseHandle(handle_);
#else
    if (ok()) ::close(fd_);
#endif
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

#ifdef _WIN32
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
#else
  bool ok() const { return fd_ >= 0; }
#endif

  // What this handle reads from the start of the file it holds.
  std::string ReadAll() const {
    std::string bytes;
    char buffer[4096];
#ifdef _WIN32
    SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    DWORD n = 0;
    while (ReadFile(handle_, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
#else
    ssize_t n = 0;
    off_t at = 0;
    while ((n = ::pread(fd_, buffer, sizeof buffer, at)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
#endif
    return bytes;
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace testsupport
