#pragma once
// IniFile's seams for tests, kept out of inifile.h: a write that fails at its last step,
// and the integer form of a value, which the programs themselves never write.
#include <cstdint>
#include <string>

#include "inifile.h"

// While set, the final rename of every write fails as the system would, after the
// temporary file was fully written (which is then removed).
void SetIniReplaceFailsForTesting(bool fails);

// Writes `value` in plain decimal, as WriteString would write its text.
inline bool WriteInteger(IniFile& ini, const std::string& section, const std::string& key,
                         std::int32_t value) {
  return ini.WriteString(section, key, std::to_string(value));
}
