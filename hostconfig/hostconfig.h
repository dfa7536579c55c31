#pragma once
// Reading the host's configuration file (tarvex.ini) into the motion settings, the server
// port, the menu check marks and the password, and writing back the inversion options.
// The window reaches this logic only through HostConfigView, so it is testable alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicechoice.h"
#include "headingconfig.h"
#include "inifile.h"
#include "motorsettings.h"
#include "passwordcheck.h"
#include "rotatorsettings.h"

// tarvex.ini's [WEB]: the web port. Off (Port=0) by default; on loopback unless Address
// says otherwise.
struct WebPortSettings {
  int port = 0;
  std::string address = "127.0.0.1";
};

class HostConfigView {
 public:
  virtual ~HostConfigView() = default;
  virtual void WriteLn(const std::string& line) = 0;  // the window's log
  virtual int ServerPort() const = 0;                 // the port the server was built with
  virtual void SetServerPort(int port) = 0;
  virtual bool SendChangesChecked() const = 0;
  virtual void SetSendChangesChecked(bool on) = 0;
  virtual void SetInvertAdcChecked(bool on) = 0;
  virtual void SetInvertDirChecked(bool on) = 0;
  // The motion settings ([MOTOR], [SAFETY]) as read, once per read, after the password.
  virtual void SetMotorSettings(const motinter::MotorSettings& settings) = 0;
  // The password prompt ("Passwort eingeben"); nullopt when cancelled.
  virtual std::optional<std::string> AskPassword() = 0;
  // The platform's error box with `message`.
  virtual void ShowError(const std::string& message) = 0;
};

class HostConfig {
 public:
  // TARVEX_INI when set (read as wide characters on Windows), else programDir (with
  // trailing separator) + "tarvex.ini".
  static std::filesystem::path FilePath(const std::filesystem::path& programDir);

  // `digestIterations` is the PBKDF2 round count for a password entered at the prompt.
  explicit HostConfig(std::filesystem::path path,
                      int digestIterations = PasswordCheck::kDefaultIterations);
  const std::string& Path() const { return ini_.Path(); }
  // The file as read, for the sections other libraries read themselves ([TLS]).
  const IniFile& Ini() const { return ini_; }

  // Reads every key in order; reads the motion settings (from their defaults, whatever
  // was read before) and hands them to the view, reads the device choice
  // ([USB] Device and the simulated module's settings); asks for a "*" password through the view (or uses the remembered
  // digest) and remembers a confirmed one as a digest.
  // The digest is kept as [IP] PasswordDigest; a failed write of it is shown through the
  // view, and the entered password still holds for this run. Confirming an empty entry
  // is taken like cancelling: an empty password for this run, and the prompt next time.
  // With Device=sim, any of [SIM] StartAngle (0..360 degrees, default 180) and Speed
  // (degrees per second, above 0, default 40), and a real rotator's StartLag and Coast
  // (0..60000 ms) and Backlash (0..30 degrees), each 0 by default, asks for a simulated
  // module made with them.
  void InterpretIni(HostConfigView& view);

  // The device InterpretIni read, for InitMotor.
  const DeviceChoice& Device() const { return device_; }
  // The motion settings InterpretIni read.
  const motinter::MotorSettings& Motor() const { return motor_; }
  // The rotator port's settings ([ROTATOR] Port, Address, ParkAzimuth) InterpretIni read.
  const rotator::RotatorSettings& Rotator() const { return rotator_; }
  // The web port's settings ([WEB] Port, Address; a port outside 0..65535 is 0).
  const WebPortSettings& Web() const { return web_; }

  // The heading options ([HEADING], [ROTATOR] Range) InterpretIni read; each bad value
  // gave its default and a log line.
  const heading::HeadingOptions& Heading() const { return heading_; }

  // The password: Matches compares a client's attempt in constant time; with a remembered
  // digest one check costs a full PBKDF2 derivation (see the benchmark). A copy of the
  // check may run away from the window's thread.
  const PasswordCheck& Password() const { return password_; }

  // Write MOTOR InvertADC / InvertDir as "1"/"0"; on failure shows
  // "nach PATH kann nicht geschrieben werden." through the view and returns false.
  bool WriteInvertADC(bool on, HostConfigView& view);
  bool WriteInvertDir(bool on, HostConfigView& view);
  // Writes [HEADING] Calibration the same way (in effect from the next start).
  bool WriteCalibration(const std::vector<heading::CalibrationPoint>& points, HostConfigView& view);

  // The move record file of [RECORD] MoveFile (one CSV line per move), a relative path
  // taken from the directory of tarvex.ini; empty (the default): no record.
  const std::filesystem::path& MoveRecordPath() const { return moveRecordPath_; }

 private:
  void ReadPassword(HostConfigView& view);
  void ReadMoveRecord();
  void ReadMotorSettings(HostConfigView& view);
  void ReadDevice(const HeadingLog& log);
  void ReadRotator();
  void ReadWeb();
  void ReportWriteFailure(HostConfigView& view) const;
  bool WriteMotorFlag(const char* key, bool on, HostConfigView& view);  // [MOTOR] key as "1"/"0"

  IniFile ini_;
  PasswordCheck password_;
  int digestIterations_;
  std::filesystem::path moveRecordPath_;
  DeviceChoice device_;
  motinter::MotorSettings motor_;
  rotator::RotatorSettings rotator_;
  heading::HeadingOptions heading_;
  WebPortSettings web_;
};
