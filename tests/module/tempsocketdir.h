#pragma once
// A fresh directory for test sockets, removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <string>

class TempSocketDir {
 public:
  TempSocketDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "modtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempSocketDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool ok() const { return !path_.empty(); }
  std::string Socket(const std::string& name = "mod.sock") const { return path_ + "/" + name; }

 private:
  std::string path_;
};
