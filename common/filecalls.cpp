#include "filecalls.h"

#include <atomic>
#include <random>

namespace fs = std::filesystem;

namespace filecalls {

namespace {
std::atomic<bool> renameFails{false};
}  // namespace

bool AtomicReplace(const fs::path& target, const std::string& bytes, fs::perms mode) {
  // A random name beside the target, so that the rename stays within one directory; a
  // name that exists already (planted or left over) is never opened, the next one is tried.
  std::random_device rd;
  fs::path temp;
  bool created = false;
  for (int attempt = 0; attempt < 8 && !created; ++attempt) {
    temp = target;
    temp += ".tmp" + std::to_string(rd());
    created = WriteNewFile(temp, bytes, mode);
  }
  if (!created) return false;
  if (!renameFails && RenameOver(temp, target)) return true;
  std::error_code ec;
  fs::remove(temp, ec);
  return false;
}

void SetRenameFailsForTesting(bool fails) { renameFails = fails; }

}  // namespace filecalls
