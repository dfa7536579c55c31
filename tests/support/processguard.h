#pragma once
// Process-wide state that tests change (the libraries' settings, hooks and open device,
// environment variables) put back for the next test, whether this one passed or failed.
// A fixture holds one guard and names what it touches. The guard ends when the fixture's
// members do, in reverse order of declaration: declare it after the members that a reset
// still uses (a notice sink the motion thread posts to) and before those that must be gone
// by then (a window that shuts the motor down itself).
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ProcessGuard {
 public:
  ProcessGuard() = default;
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;
  ~ProcessGuard() {
    for (auto it = resets_.rbegin(); it != resets_.rend(); ++it) (*it)();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) SetEnv(it->first, it->second);
  }

  // Brings some state to its defaults now, and again when the guard ends (latest first).
  ProcessGuard& Resets(std::function<void()> reset) {
    reset();
    resets_.push_back(std::move(reset));
    return *this;
  }

  // Remembers the environment variable `name` as it is now; put back when the guard ends.
  ProcessGuard& KeepsEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    return *this;
  }

  // Sets (or with nullopt removes) an environment variable of the whole process.
  static void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
#endif
  }

 private:
  std::vector<std::function<void()>> resets_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
