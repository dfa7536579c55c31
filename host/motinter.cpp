/*
 * Defines the process-wide motor settings and motion state as atomics, so that threads can share
 * them without a lock. Each value is atomic only by itself: code that reads two of them, such as a
 * limit and the target, can see one before and the other after an update.
 */
#include "motinter.h"

namespace motinter {

std::atomic<std::uint8_t> MOTOR_OFF{0x0A};
std::atomic<std::uint8_t> MOTOR_Left{0x02};
std::atomic<std::uint8_t> MOTOR_Right{0x08};
std::atomic<std::uint8_t> MaxRight{255};
std::atomic<std::uint8_t> MaxLeft{0};
std::atomic<bool> invertADC{true};
std::atomic<bool> invertDir{false};
std::atomic<std::int32_t> Winkel{360};
std::atomic<std::int32_t> ADCwert{255};
std::atomic<std::int32_t> Run{50};
std::atomic<std::int32_t> Stop{0};
std::atomic<bool> WithPulses{true};
std::atomic<bool> checklimits{true};
std::atomic<std::int32_t> MaxBremsWeg{3};
std::atomic<std::int32_t> MinStops{3};

// Must agree with Winkel and ADCwert: 360 degrees over 255 counts is about 1.41 degrees per count.
// MaxRight 255 then gives the 360 of MaxRightPos, and MaxLeft 0 gives 0.
std::atomic<double> DegreesPerCount{360.0 / 255.0};
std::atomic<std::int32_t> MaxRightPos{360};
std::atomic<std::int32_t> MaxLeftPos{0};
std::atomic<bool> DevicePresent{false};

std::atomic<std::int32_t> Target{0};
std::atomic<char> MotorState{'S'};
std::atomic<bool> StopRequest{false};
std::atomic<NoticeSink*> NotifyWindow{nullptr};

// Placeholders until the motion core lands; they keep every program linking.
bool InitMotor(NoticeSink*) { return false; }
bool ReadPosition(std::int32_t& position) { position = 0; return false; }
bool MotorOff() { return false; }
bool MotorRight() { return false; }
bool MotorLeft() { return false; }
void StartMove(std::int32_t) {}
void StopMotion() {}
void SetPulsePause(std::int32_t) {}
void ReportPosition(std::int32_t, std::int32_t, char) {}
void CloseMotor() {}
int MotionLoop() { return 0; }
void SetMotionClock(std::shared_ptr<ManualClock>) {}
void ResetMotorSettings() {}

}  // namespace motinter
