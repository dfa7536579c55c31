/*
 * Copies a variable's value into a path of its own, so later changes to the environment do not
 * affect it.
 */
#include "envpath.h"

#include <cstdlib>
#include <string>

std::filesystem::path EnvironmentPath(const char* name) {
#ifdef _WIN32
  const std::string narrow(name);
  const std::wstring wide(narrow.begin(), narrow.end());  // an ASCII name widens as it is
  const wchar_t* value = _wgetenv(wide.c_str());
#else
  const char* value = std::getenv(name);
#endif
  if (!value || !*value) return {};
  return value;
}
