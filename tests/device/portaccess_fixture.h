#pragma once
// Port access tests start and end with no device open and no embedded module installed.
#include <gtest/gtest.h>

#include "processguard.h"
#include "simdriver.h"
#include "usb.h"

class PortAccess : public ::testing::Test {
 protected:
  PortAccess() {
    guard_.Resets([] {
      CloseMotorDevice();
      InstallEmbeddedSimModule(nullptr);
    });
  }
  testsupport::ProcessGuard guard_;
};
