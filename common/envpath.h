#pragma once
// An environment variable that names a file, as a path: on Windows read in its wide form
// (the narrow environment is in the ANSI code page, which cannot hold every name),
// elsewhere the bytes as given.
#include <filesystem>

// The value of the variable `name` (ASCII), or an empty path when it is unset or empty.
std::filesystem::path EnvironmentPath(const char* name);
