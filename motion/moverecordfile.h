#pragma once
// The move record file: one CSV line per move, appended when the move has ended, under a
// header line. Each line goes out in one write on a file opened for appending, so a crash
// loses at most the line being written; a line torn by an earlier crash is closed off
// before the next one, so it never runs into it.
#include <filesystem>
#include <string>

#include "moverecord.h"

namespace moverecord {

inline constexpr const char* kHeader =
    "start,source,target,final_position,final_letter,duration_ms,passes,direction_changes,"
    "tolerance_stops,rest_position,coast,motor_starts,drives\n";
// The header of files begun before the last four columns came; such a file goes on
// getting lines of its own nine columns, so that every line matches its header.
inline constexpr const char* kNineColumnHeader =
    "start,source,target,final_position,final_letter,duration_ms,passes,direction_changes,"
    "tolerance_stops\n";

// One line: the start in UTC (2026-12-22T08:30:01.123Z), the summary's fields, duration
// in whole milliseconds, the coast in degrees with one decimal, an unknown position at
// rest or coast empty; ends with "\n".
std::string FormatLine(const motinter::MoveSummary& summary);

// Appends the line of `summary` to the file at `path`, first the header when the file is
// new or empty; to a file under kNineColumnHeader, the line's first nine columns. False, with the reason in `error`, when the file cannot be written or the
// path is not a regular file (a FIFO, a device: never opened in a way that could block).
bool Append(const std::filesystem::path& path, const motinter::MoveSummary& summary,
            std::string* error);

}  // namespace moverecord
