#pragma once
// The driver of device name "sim": requests go straight to a simulated module in this
// process.
#include <memory>

#include "devicedriver.h"
#include "simmodule.h"

// Never null for a non-null module.
std::unique_ptr<DeviceDriver> OpenSimDriver(std::shared_ptr<SimModule> module);
