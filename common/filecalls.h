#pragma once
// The file-system calls under the configuration file: reading a file whole, and replacing
// one atomically through a temporary file that is created exclusively. Paths are
// std::filesystem::path, so on Windows every call takes the wide-character form and a
// path with any characters in it works. CMake builds one platform file:
// filecalls_posix.cpp or filecalls_windows.cpp; filecalls.cpp holds what both share.
#include <filesystem>
#include <optional>
#include <string>

namespace filecalls {

// The file's bytes, or nullopt when it cannot be opened or read to its end.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Whether this process may replace `file` (when it `exists`) by renaming a new file into
// `dir`. A read-only file is refused even where a superuser or an administrator could
// write it (POSIX: no write bit; Windows: the read-only attribute). On POSIX the
// directory must be writable too; on Windows a directory's read-only attribute does not
// stop writes into it (Explorer sets it on folders for its own use).
bool MayReplace(const std::filesystem::path& file, bool exists, const std::filesystem::path& dir);

// Creates `path` as a new file, failing when anything is there already (a file, a
// directory, a link, which is never followed), writes `bytes`, gives it the permission
// bits `mode` (POSIX; perms::unknown keeps the usual ones) and syncs it to disk. On a
// failure after the create the new file is removed again.
bool WriteNewFile(const std::filesystem::path& path, const std::string& bytes,
                  std::filesystem::perms mode);

// Renames `from` over `to` in one step (the old `to`, if any, is gone only when the new one
// is in place) and makes the rename durable where the platform needs a call for that.
// Fails on Windows while another handle holds `to` open without sharing its deletion.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` to a new temporary file beside `target` and renames it over `target`. On
// any failure the temporary file is removed and `target` is left as it was.
bool AtomicReplace(const std::filesystem::path& target, const std::string& bytes,
                 std::filesystem::perms mode);

// The path as 8-bit text for messages and the log: the system's bytes on POSIX, the ANSI
// code page's form on Windows (what the programs' Latin-1 logs show correctly).
std::string PathText(const std::filesystem::path& path);

// The other way: a path written as 8-bit text (a name in a configuration file) as the
// system's bytes on POSIX, read in the ANSI code page on Windows.
std::filesystem::path PathFromText(const std::string& text);

// Test hook: while set, every AtomicReplace fails at its rename, after the temporary file
// was fully written (which is then removed), as the system would fail it.
void SetRenameFailsForTesting(bool fails);

}  // namespace filecalls
