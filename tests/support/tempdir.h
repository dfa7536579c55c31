#pragma once
// A fresh private directory below the system's temporary folder, removed with everything
// in it when the object ends (its permissions restored first, so that a test that made it
// read-only cannot leave it behind). Names stay short: Unix-domain socket paths live here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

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
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names of the entries in `dir`, to show that no temporary file was left behind.
inline std::string DirectoryListing(const std::filesystem::path& dir) {
  std::string names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names += e.path().filename().string() + " ";
  return names;
}

}  // namespace testsupport
