#pragma once
// The driver of device name "sim": requests go straight to a simulated module in this
// process.
#include <memory>

#include "devicedriver.h"
#include "simmodule.h"

// Null for a null module or one that is not plugged in. A module unplugged while the
// driver has it is lost to that driver.
std::unique_ptr<DeviceDriver> OpenSimDriver(std::shared_ptr<SimModule> module);

// The module that the device name "sim" opens inside this process. Tests install one on
// a clock of their own; otherwise one on the steady clock is made on first use.
std::shared_ptr<SimModule> EmbeddedSimModule();
void InstallEmbeddedSimModule(std::shared_ptr<SimModule> module);
