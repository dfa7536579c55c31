#pragma once
// The driver of device name "sim": requests go straight to a simulated module in this
// process.
#include <memory>

#include "devicedriver.h"
#include "simmodule.h"

// Never null for a non-null module.
std::unique_ptr<DeviceDriver> OpenSimDriver(std::shared_ptr<SimModule> module);

// The module that the device name "sim" opens inside this process. Tests install one on
// a clock of their own; otherwise one on the steady clock is made on first use.
std::shared_ptr<SimModule> EmbeddedSimModule();
void InstallEmbeddedSimModule(std::shared_ptr<SimModule> module);
