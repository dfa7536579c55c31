#pragma once
// The text of a table case as it shows in the case's test name: ASCII letters and digits
// as they are, every other byte as _HH (its hex code). Names stay ASCII, the same from
// build to build, and free of what ctest or a shell would read specially.
#include <string>
#include <string_view>

namespace testsupport {

inline std::string CaseName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += ch;
    } else {
      name += '_';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name;
}

}  // namespace testsupport
