#pragma once
// A rotator backend that records what the protocol asked of it and answers with what the
// test set, so that the session's parsing and reply bytes are tested alone.
#include <string>
#include <vector>

#include "rotatorbackend.h"

namespace rotatortest {

class FakeRotator : public rotator::RotatorBackend {
 public:
  int GetPosition(std::int32_t& azimuth) override {
    calls.push_back("get_pos");
    azimuth = position;
    return positionCode;
  }
  int SetPosition(double azimuth, double elevation) override {
    calls.push_back("set_pos " + Number(azimuth) + " " + Number(elevation));
    return setCode;
  }
  int Stop() override {
    calls.push_back("stop");
    return rotator::kOk;
  }
  int Park() override {
    calls.push_back("park");
    return rotator::kOk;
  }
  int Move(std::int32_t direction, std::int32_t speed) override {
    calls.push_back("move " + std::to_string(direction) + " " + std::to_string(speed));
    return rotator::kOk;
  }
  std::string Info() override { return "tarvex"; }
  std::string Status() override { return status; }
  rotator::AzimuthLimits Limits() override { return {0, 360}; }

  std::int32_t position = 90;
  int positionCode = rotator::kOk;
  int setCode = rotator::kOk;
  std::string status;
  std::vector<std::string> calls;

 private:
  // Enough digits to tell 0.55 from 0.5, none to spare.
  static std::string Number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
};

}  // namespace rotatortest
