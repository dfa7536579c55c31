#pragma once
// The driver of device name "unix:PATH": each request goes to modsim over a Unix-domain
// stream socket, one request and its answer at a time.
#include <chrono>
#include <memory>
#include <string>

#include "devicedriver.h"

// Connects to the socket at `path`; nullptr when nothing listens there or the connect
// takes longer than `timeout` (a server that has stalled with its backlog full), and then
// `error` (when given) gets the errno of the failure. Each
// request waits at most `timeout` for its answer; a request that times out or finds the
// peer gone fails, and so does every request after it (the connection is dropped and the
// driver reports itself Lost, so that the device is opened again).
std::unique_ptr<DeviceDriver> OpenUnixDriver(
    const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(1),
    int* error = nullptr);
