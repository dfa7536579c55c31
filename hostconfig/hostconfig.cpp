/*
 * Reads the configuration file into the host's settings and writes a few of them back.
 * InterpretIni makes the reads in a fixed order: the port, check marks and motion settings go to
 * the view, while the device, rotator, heading, web and password results stay in members for the
 * accessors. The later writes of a flag or a calibration change the file's text and leave the
 * settings already read as they are. A failed write is shown through the view.
 */
#include "hostconfig.h"

#include <filesystem>
#include <type_traits>

#include "envpath.h"
#include "filecalls.h"
#include "headingconfig.h"

namespace {

constexpr const char* kIp = "IP";
constexpr const char* kMotor = "MOTOR";
constexpr const char* kDigestKey = "PasswordDigest";  // our own key: the remembered digest

// A missing or bad key leaves the setting at its default. A byte setting reads as a byte,
// a flag as a flag, every other one as an integer.
template <typename T>
void ReadInto(const IniFile& ini, const char* section, const char* key, T& setting) {
  if constexpr (std::is_same_v<T, bool>)
    setting = ini.ReadBool(section, key, setting);
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    setting = ini.ReadByte(section, key, setting);
  else {
    // Depends on T, so it fires only when this branch is instantiated: a setting of another type,
    // say a double, stops the build instead of being narrowed.
    static_assert(std::is_same_v<T, std::int32_t>, "a setting is a flag, a byte or an integer");
    setting = ini.ReadInteger(section, key, setting);
  }
}

template <typename T>
bool Outside(T value, T lowest, T highest) {
  // Both bounds belong to the range: with 0 and 10, the values 0 and 10 are inside and 11 is
  // outside.
  return value < lowest || value > highest;
}

}  // namespace

std::filesystem::path HostConfig::FilePath(const std::filesystem::path& programDir) {
  if (std::filesystem::path env = EnvironmentPath("TARVEX_INI"); !env.empty()) return env;
  std::filesystem::path file = programDir;
  // += appends bare text, where / would add a separator: "/opt/host/" gives
  // "/opt/host/tarvex.ini", but "/opt/host" would give "/opt/hosttarvex.ini".
  file += "tarvex.ini";
  return file;
}

HostConfig::HostConfig(std::filesystem::path path, int digestIterations)
    : ini_(std::move(path)), digestIterations_(digestIterations) {}

void HostConfig::InterpretIni(HostConfigView& view) {
  // A missing file is only logged; the reads below still run and find no keys.
  if (!ini_.Exists()) view.WriteLn(Path() + " nicht gefunden, nehme Defaultwerte");
  view.WriteLn(Path());

  // The view's present port is the fallback, so a missing key keeps the one the server was built
  // with.
  view.SetServerPort(ini_.ReadInteger(kIp, "PORT", view.ServerPort()));
  ReadPassword(view);  // before the remaining keys: the prompt comes here
  view.SetSendChangesChecked(ini_.ReadBool(kIp, "SendChanges", view.SendChangesChecked()));
  ReadMotorSettings(view);
  ReadMoveRecord();
  // Holds the view by reference, so it must not be kept beyond this call.
  const HeadingLog log = [&view](const std::string& line) { view.WriteLn(line); };
  ReadDevice(log);
  ReadRotator();
  heading_ = ReadHeadingOptions(ini_, log);
  ReadWeb();
}

void HostConfig::ReadPassword(HostConfigView& view) {
  std::string value = ini_.ReadString(kIp, "Password", "*");
  // The fallback above makes a missing key the same as "*": look for a remembered digest, then
  // ask.
  if (value != "*") {  // written by hand: used as given, even when empty
    password_ = PasswordCheck::Plain(std::move(value));
    return;
  }
  // Forgets the password of an earlier read; this empty one stays in force when the prompt is
  // cancelled.
  password_ = PasswordCheck();
  if (ini_.HasKey(kIp, kDigestKey)) {
    PasswordCheck remembered = PasswordCheck::FromStored(ini_.ReadString(kIp, kDigestKey, ""));
    // A malformed digest is passed over and leads to the prompt, whose result then replaces it in
    // the file.
    if (remembered.IsValid()) {
      password_ = std::move(remembered);
      return;
    }
  }
  std::optional<std::string> entered = view.AskPassword();
  if (!entered) return;
  if (entered->empty()) return;  // remembering it would lock every later start out silently
  password_ = PasswordCheck::Remember(*entered, digestIterations_);
  // Must follow Remember, which reads the entered text through a view of this very string.
  WipeSecret(*entered);
  if (!ini_.WriteString(kIp, kDigestKey, password_.Stored())) ReportWriteFailure(view);
}

void HostConfig::ReadMotorSettings(HostConfigView& view) {
  motor_ = motinter::MotorSettings{};  // a second read starts from the defaults again
#define READ_MOTION_SETTING(type, name, def, lo, hi, section) \
  ReadInto(ini_, section, #name, motor_.name);
  // Each entry of the list becomes one ReadInto call. The member's name is also the key's text, so
  // renaming a member renames its key in the file.
  MOTION_SETTINGS(READ_MOTION_SETTING)
#undef READ_MOTION_SETTING
  // The rotator options are not held within their ranges: a value outside gives the default.
#define DEFAULT_OUTSIDE_RANGE(type, name, def, lo, hi, section) \
  if (Outside<type>(motor_.name, lo, hi)) motor_.name = def;
  ROTATOR_OPTION_SETTINGS(DEFAULT_OUTSIDE_RANGE)
#undef DEFAULT_OUTSIDE_RANGE
  view.SetInvertAdcChecked(motor_.invertADC);
  view.SetInvertDirChecked(motor_.invertDir);
  // Comes after the range pass, so the view gets the corrected values.
  view.SetMotorSettings(motor_);
}

void HostConfig::ReadDevice(const HeadingLog& log) {
  // Starts without a simulated module, so one asked for by an earlier read does not linger.
  device_ = DeviceChoice{ini_.ReadString("USB", "Device", kDefaultMotorDevice), std::nullopt};
  const auto hasSimKey = [this] {
    for (const char* key : {"StartAngle", "Speed", "StartLag", "Coast", "Backlash", "Nonlinearity"})
      if (ini_.HasKey("SIM", key)) return true;
    return false;
  };
  if (device_.name != "sim" || !hasSimKey())
    return;  // an embedded module installed by someone else stays as it is
  SimModuleConfig sim;
  sim.potentiometerBow = ReadPotentiometerBow(ini_, log);
  const std::int32_t start = ini_.ReadInteger("SIM", "StartAngle", 180);
  // A number out of range leaves the angle SimModuleConfig starts with; the 180 above stands in
  // for a missing key. The checks below work alike: a lag of 60000 is taken, 60001 is not.
  if (start >= 0 && start <= 360) sim.startAngle = start;
  const std::int32_t speed = ini_.ReadInteger("SIM", "Speed", 40);
  if (speed > 0) sim.degreesPerSecond = speed;
  // A real rotator's habits (ms, ms, degrees), each off at 0.
  const std::int32_t lag = ini_.ReadInteger("SIM", "StartLag", 0);
  if (lag >= 0 && lag <= 60000) sim.habits.startLag = std::chrono::milliseconds(lag);
  const std::int32_t coast = ini_.ReadInteger("SIM", "Coast", 0);
  if (coast >= 0 && coast <= 60000) sim.habits.coast = std::chrono::milliseconds(coast);
  const std::int32_t backlash = ini_.ReadInteger("SIM", "Backlash", 0);
  if (backlash >= 0 && backlash <= 30) sim.habits.backlash = backlash;
  device_.sim = sim;
}

void HostConfig::ReadRotator() {
  // The fallbacks come from a fresh object and not from rotator_, so a second read does not
  // inherit the first one's values.
  const rotator::RotatorSettings defaults;
  rotator_.port = ini_.ReadInteger("ROTATOR", "Port", defaults.port);
  rotator_.address = ini_.ReadString("ROTATOR", "Address", defaults.address);
  rotator_.parkAzimuth = ini_.ReadInteger("ROTATOR", "ParkAzimuth", defaults.parkAzimuth);
}

void HostConfig::ReadWeb() {
  const WebPortSettings defaults;
  const std::int32_t port = ini_.ReadInteger("WEB", "Port", defaults.port);
  // A port out of range turns the web port off rather than being cut to 16 bits, where 70000 would
  // become 4464.
  web_.port = port >= 0 && port <= 65535 ? port : defaults.port;
  web_.address = ini_.ReadString("WEB", "Address", defaults.address);
}

void HostConfig::ReportWriteFailure(HostConfigView& view) const {
  view.ShowError("nach " + Path() + " kann nicht geschrieben werden.");
}

bool HostConfig::WriteMotorFlag(const char* key, bool on, HostConfigView& view) {
  // Only the file changes here: motor_ keeps the flag as read until the next InterpretIni.
  if (ini_.WriteBool(kMotor, key, on)) return true;
  ReportWriteFailure(view);
  return false;
}

bool HostConfig::WriteInvertADC(bool on, HostConfigView& view) {
  return WriteMotorFlag("InvertADC", on, view);
}

bool HostConfig::WriteInvertDir(bool on, HostConfigView& view) {
  return WriteMotorFlag("InvertDir", on, view);
}

bool HostConfig::WriteCalibration(const std::vector<heading::CalibrationPoint>& points,
                                  HostConfigView& view) {
  // The :: is needed, since the member of the same name hides the free function.
  if (::WriteCalibration(ini_, points)) return true;
  ReportWriteFailure(view);
  return false;
}

void HostConfig::ReadMoveRecord() {
  const std::string name = ini_.ReadString("RECORD", "MoveFile", "");
  if (name.empty()) return;
  const std::filesystem::path file = filecalls::PathFromText(name);
  // With "/etc/host/tarvex.ini", "moves.csv" becomes "/etc/host/moves.csv", whatever the working
  // directory is.
  moveRecordPath_ = file.is_relative() ? ini_.File().parent_path() / file : file;
}
