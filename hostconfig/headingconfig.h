#pragma once
// The heading options of tarvex.ini, read into a plain value for the heading model:
//   [HEADING] NorthOffset  integer -359..359, default 0: the heading of converter count 0
//   [HEADING] Overlap      0/1, default 0: targets are compass headings, picked
//   [HEADING] Calibration  "count:degrees;..." 2 to 16 points, default none
//   [ROTATOR] Range        travel | 0..360 | -180..180, default travel
// A bad value gives the key's default and one line for the log, naming key and value.
// No Qt.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "heading.h"
#include "inifile.h"

using HeadingLog = std::function<void(const std::string& line)>;

heading::HeadingOptions ReadHeadingOptions(const IniText& ini, const HeadingLog& log);

// [SIM] Nonlinearity, the simulated potentiometer's bow that a calibration is tried on:
// whole degrees, -90..90, default 0 (linear); a bad value gives 0 and one log line.
double ReadPotentiometerBow(const IniText& ini, const HeadingLog& log);

// The points of a Calibration value: points separated by ";", each count (the integer
// text form) ":" degrees (ReadDegreesText), blanks allowed around each; the degrees are
// kept in tenths, as they are written. nullopt with `error` set when it cannot be read.
std::optional<std::vector<heading::CalibrationPoint>> ParseCalibration(const std::string& text,
                                                                       std::string& error);
// Degrees as the configuration writes them: optional sign, up to six digits, optionally
// "." and up to six decimals, nothing else (no blanks, no locale); nullopt otherwise.
std::optional<double> ReadDegreesText(const std::string& text);
// The value that ParseCalibration reads back: degrees in tenths, "0:-2;128:185.5;255:362".
std::string FormatCalibration(const std::vector<heading::CalibrationPoint>& points);

// Writes [HEADING] Calibration as the host writes its other keys: that one line replaced
// or added, every other byte of the file as it was. False when it cannot be written.
bool WriteCalibration(IniFile& ini, const std::vector<heading::CalibrationPoint>& points);
