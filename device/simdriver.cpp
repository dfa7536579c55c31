/*
 * Passes requests to a simulated module under shared ownership, and keeps one process-wide module,
 * made on demand or installed. Closed and lost are one-way flags per driver, so reopening a
 * replugged module needs a new driver.
 */
#include "simdriver.h"

#include <atomic>
#include <mutex>

namespace {

class SimDriver final : public DeviceDriver {
 public:
  explicit SimDriver(std::shared_ptr<SimModule> module) : module_(std::move(module)) {}

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize) override {
    if (closed_.load()) return false;
    if (!module_->PluggedIn()) lost_ = true;  // even when it is plugged in again later
    if (lost_.load()) return false;
    return module_->IoControl(code, in, inSize, out, outSize);
  }

  // The exchange gives true to the first caller only, even when two close at once.
  bool Close() override { return !closed_.exchange(true); }
  // Unplugging alone does not show here: a request must first find the module gone.
  bool Lost() const override { return lost_.load(); }

 private:
  std::shared_ptr<SimModule> module_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> lost_{false};
};

}  // namespace

std::unique_ptr<DeviceDriver> OpenSimDriver(std::shared_ptr<SimModule> module) {
  if (!module || !module->PluggedIn()) return nullptr;
  return std::make_unique<SimDriver>(std::move(module));
}

namespace {
std::mutex embeddedMutex;
std::shared_ptr<SimModule> embeddedModule;
}  // namespace

std::shared_ptr<SimModule> EmbeddedSimModule() {
  std::lock_guard lock(embeddedMutex);
  if (!embeddedModule) embeddedModule = std::make_shared<SimModule>();
  return embeddedModule;
}

// Open drivers keep the module they hold; after null, the next EmbeddedSimModule call makes a new
// one.
void InstallEmbeddedSimModule(std::shared_ptr<SimModule> module) {
  std::lock_guard lock(embeddedMutex);
  embeddedModule = std::move(module);
}
