// An environment variable read as a path: unset and empty give no path, and every name
// comes through as given (bytes on POSIX, the wide form on Windows).
#include "envpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "processguard.h"

namespace {

constexpr const char* kName = "ENVPATH_TEST_FILE";

#ifdef _WIN32
using Native = std::wstring;
void Set(const std::optional<Native>& value) {
  ::_wputenv_s(L"ENVPATH_TEST_FILE", value ? value->c_str() : L"");
}
#else
using Native = std::string;
void Set(const std::optional<Native>& value) { testsupport::ProcessGuard::SetEnv(kName, value); }
#endif

struct Case {
  const char* name;
  std::optional<Native> value;  // nullopt: unset
  Native expected;              // the path's native form
};

TEST(EnvironmentPathTest, ReadsTheVariableAsGiven) {
  testsupport::ProcessGuard guard;
  guard.KeepsEnv(kName);
  const Case cases[] = {
      {"unset", std::nullopt, {}},
      {"empty", Native(), {}},
#ifdef _WIN32
      // Outside every ANSI code page at once: a Latin-1 letter and a Cyrillic one.
      {"wide", Native(L"C:\\Users\\J\u00fcrgen\\\u0416\\tarvex.ini"),
       Native(L"C:\\Users\\J\u00fcrgen\\\u0416\\tarvex.ini")},
#else
      // Bytes that are no UTF-8 stay the bytes they are.
      {"bytes", Native("/home/j\xFCrgen/tarvex.ini"), Native("/home/j\xFCrgen/tarvex.ini")},
#endif
  };
  for (const Case& c : cases) {
    Set(c.value);
    EXPECT_EQ(EnvironmentPath(kName).native(), c.expected) << c.name;
  }
}

}  // namespace
