/*
 * Turns the heading keys of the configuration into plain option values, and calibration points
 * back into text. ReadHeadingOptions runs one reader per key; each stays silent when its key is
 * missing, and for a value it refuses logs one line and gives the default. A calibration passes
 * two checks: ParseCalibration judges the spelling, then the heading model judges the points as a
 * table. The text functions hold no state, so they also serve on their own.
 */
#include "headingconfig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "inttext.h"
#include "simmodule.h"

namespace {

constexpr const char* kHeading = "HEADING";
constexpr const char* kUseScale = ", nehme Winkel/ADCwert";

// Strips blanks and tabs only; a text of nothing else becomes empty.
std::string Trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

// Traced for "-2.50": the sign is taken off, the digits give mantissa 250 with digits 3 and
// decimals 2, and 250 / 100 negated is -2.5.
std::optional<double> ReadDegreesText(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // All digits as one integer, divided once by the power of ten of the decimals: the
  // nearest double to what is written ("362.3" reads as the literal 362.3 does).
  std::int64_t mantissa = 0;
  // `digits` counts those on both sides of the point, so digits - decimals is the number of whole
  // digits.
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // A second point ends up here too and is refused. The cast is needed because isdigit is
    // undefined for a negative char.
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    ++digits;
    if (point) ++decimals;
    // No shaft turns a million degrees, nor is it read to a millionth of one.
    if (digits - decimals > 6 || decimals > 6) return std::nullopt;
    // At most twelve digits get this far, so the mantissa stays below 10^12: no overflow, and a
    // double holds it exactly.
    mantissa = mantissa * 10 + (c - '0');
  }
  // Equal counts mean no whole digit, which refuses "", "-", "." and ".5"; the second test refuses
  // "5.".
  if (digits == decimals || (point && decimals == 0)) return std::nullopt;
  const double value = double(mantissa) / std::pow(10.0, decimals);
  return negative ? -value : value;
}

namespace {

std::string KeyText(const char* section, const char* key, const std::string& value) {
  return std::string("[") + section + "] " + key + "=" + value;
}

// An integer key within -limit..limit, 0 when missing or bad (with a log line).
std::int32_t ReadWithin(const IniText& ini, const char* section, const char* key,
                        std::int32_t limit, const HeadingLog& log) {
  if (!ini.HasKey(section, key)) return 0;
  const std::string value = ini.ReadString(section, key, "");
  const IntText number = ReadIntText(value);
  if (number.valid && std::abs(number.value) <= limit) return number.value;
  // \xFC is a single Latin-1 byte. The escape ends at the "l" because that is no hex digit; a
  // letter from a to f there would be swallowed into it.
  log(KeyText(section, key, value) + " ung\xFCltig (-" + std::to_string(limit) + " bis " +
      std::to_string(limit) + "), nehme 0");
  return 0;
}

bool ReadOverlap(const IniText& ini, const HeadingLog& log) {
  if (!ini.HasKey(kHeading, "Overlap")) return false;
  const std::string value = ini.ReadString(kHeading, "Overlap", "");
  // Only a text that reads as an integer goes on to ReadBool; anything else is logged and counts
  // as off.
  if (!ReadIntText(value).valid) {
    log(KeyText(kHeading, "Overlap", value) + " ung\xFCltig (0 oder 1), nehme 0");
    return false;
  }
  return ini.ReadBool(kHeading, "Overlap", false);
}

heading::RotatorRange ReadRange(const IniText& ini, const HeadingLog& log) {
  if (!ini.HasKey("ROTATOR", "Range")) return heading::RotatorRange::kTravel;
  const std::string value = ini.ReadString("ROTATOR", "Range", "");
  // The comparison ignores case through this copy, while the log line quotes the value as written.
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "travel") return heading::RotatorRange::kTravel;
  if (lower == "0..360") return heading::RotatorRange::kCompass;
  if (lower == "-180..180") return heading::RotatorRange::kSigned;
  log(KeyText("ROTATOR", "Range", value) +
      " ung\xFCltig (travel, 0..360 oder -180..180), nehme travel");
  return heading::RotatorRange::kTravel;
}

std::vector<heading::CalibrationPoint> ReadTable(const IniText& ini, const HeadingLog& log) {
  if (!ini.HasKey(kHeading, "Calibration")) return {};
  const std::string value = ini.ReadString(kHeading, "Calibration", "");
  std::string error;
  std::optional<std::vector<heading::CalibrationPoint>> points = ParseCalibration(value, error);
  if (points) {
    heading::HeadingOptions options;
    options.calibration = *points;
    // Make is called only for its verdict and the model is dropped: an `error` still empty
    // afterwards accepts the table.
    heading::HeadingModel::Make({}, options, &error);  // a table's soundness needs no scale
    if (error.empty()) return *points;
  }
  // Reached from both checks, with `error` telling which point could not be read or what the model
  // objected to.
  log(KeyText(kHeading, "Calibration", value) + ": " + error + kUseScale);
  return {};
}

}  // namespace

heading::HeadingOptions ReadHeadingOptions(const IniText& ini, const HeadingLog& log) {
  heading::HeadingOptions options;
  options.northOffset = ReadWithin(ini, kHeading, "NorthOffset", heading::kMaxNorthOffset, log);
  options.overlap = ReadOverlap(ini, log);
  options.calibration = ReadTable(ini, log);
  options.rotatorRange = ReadRange(ini, log);
  return options;
}

double ReadPotentiometerBow(const IniText& ini, const HeadingLog& log) {
  return ReadWithin(ini, "SIM", "Nonlinearity", std::int32_t(kMaxPotentiometerBow), log);
}

std::optional<std::vector<heading::CalibrationPoint>> ParseCalibration(const std::string& text,
                                                                       std::string& error) {
  std::vector<heading::CalibrationPoint> points;
  std::size_t begin = 0;
  for (int number = 1;; ++number) {
    // Without a further ";" find gives npos, the largest size, so min picks the end of the text.
    // In "0:-2;128:185.5" the first point ends at 4, the next begins at 5 and ends at 14, the
    // text's size.
    const std::size_t end = std::min(text.find(';', begin), text.size());
    const std::string point = Trimmed(text.substr(begin, end - begin));
    const std::size_t colon = point.find(':');
    const IntText counts = ReadIntText(Trimmed(point.substr(0, colon)));
    // Without a colon the whole point was read as the count, so the missing degrees are what
    // refuses it. An empty point, as after a trailing ";", fails the same way.
    const std::optional<double> degrees = colon == std::string::npos
                                              ? std::nullopt
                                              : ReadDegreesText(Trimmed(point.substr(colon + 1)));
    if (!counts.valid || !degrees) {
      error = "Punkt " + std::to_string(number) + " \"" + point + "\" unlesbar (Z\xE4hler:Grad)";
      return std::nullopt;
    }
    points.push_back({counts.value, heading::InTenths(*degrees)});
    if (end == text.size()) return points;
    begin = end + 1;
  }
}

std::string FormatCalibration(const std::vector<heading::CalibrationPoint>& points) {
  std::string text;
  for (const heading::CalibrationPoint& p : points) {
    if (!text.empty()) text += ';';
    text += std::to_string(p.counts) + ":" + heading::TenthsText(p.degrees);
  }
  return text;
}

bool WriteCalibration(IniFile& ini, const std::vector<heading::CalibrationPoint>& points) {
  return ini.WriteString(kHeading, "Calibration", FormatCalibration(points));
}
