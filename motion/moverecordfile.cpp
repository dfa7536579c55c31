#include "moverecordfile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace moverecord {

namespace {

std::string Utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = time_point_cast<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

// `line` (from FormatLine) cut to its first nine columns, for a file under the old header.
std::string FirstNineColumns(std::string line) {
  std::size_t at = 0;
  for (int comma = 0; comma < 9 && at != std::string::npos; ++comma) at = line.find(',', at + 1);
  if (at != std::string::npos) line.replace(at, std::string::npos, "\n");
  return line;
}

bool IsNineColumnHeader(std::string_view start) { return start == kNineColumnHeader; }

#ifdef _WIN32
// What the file holds already: nothing (or no file), a last line ending in "\n", or a
// torn last line.
enum class Ending { Empty, Complete, Torn };

Ending FileEnding(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return Ending::Empty;
  in.seekg(-1, std::ios::end);
  return in.get() == '\n' ? Ending::Complete : Ending::Torn;
}
#endif

std::string Coast(std::optional<double> degrees) {
  if (!degrees) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *degrees);
  return text;
}

}  // namespace

std::string FormatLine(const motinter::MoveSummary& s) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.duration).count();
  std::string line = Utc(s.start);
  for (const std::string& field :
       {s.source, std::to_string(s.target), std::to_string(s.finalPosition),
        std::string(1, s.finalLetter), std::to_string(ms), std::to_string(s.passes),
        std::to_string(s.directionChanges), std::to_string(s.toleranceStops),
        s.restPosition ? std::to_string(*s.restPosition) : std::string(), Coast(s.coast),
        std::to_string(s.motorStarts), s.drives}) {
    line += ',';
    line += field;
  }
  line += '\n';
  return line;
}

#ifndef _WIN32

bool Append(const std::filesystem::path& path, const motinter::MoveSummary& summary,
            std::string* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  // Non-blocking, so that a FIFO (or a device) at the path cannot hold the open up; only a
  // regular file is written.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("keine regul\xE4re Datei");
  }
  std::string text;
  char last = '\n';
  if (info.st_size == 0)
    text = moverecord::kHeader;
  else if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
    text = "\n";  // a line torn by a crash
  std::string head(std::strlen(kNineColumnHeader), '\0');
  const bool nine = info.st_size > 0 &&
                    ::pread(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
                    IsNineColumnHeader(head);
  text += nine ? FirstNineColumns(FormatLine(summary)) : FormatLine(summary);
  // One write of the whole text; a short one (a full disk) is finished off.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      const int why = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return fail(std::strerror(why));
    }
    done += std::size_t(n);
  }
  return ::close(fd) == 0 || fail(std::strerror(errno));
}

#else

bool Append(const std::filesystem::path& path, const motinter::MoveSummary& summary,
            std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "keine regul\xE4re Datei";
    return false;
  }
  std::string text;
  switch (FileEnding(path)) {
    case Ending::Empty:
      text = moverecord::kHeader;
      break;
    case Ending::Torn:
      text = "\n";
      break;
    case Ending::Complete:
      break;
  }
  std::string head(std::strlen(kNineColumnHeader), '\0');
  std::ifstream existing(path, std::ios::binary);
  const bool nine = existing && existing.read(head.data(), std::streamsize(head.size())) &&
                    IsNineColumnHeader(head);
  existing.close();
  text += nine ? FirstNineColumns(FormatLine(summary)) : FormatLine(summary);
  errno = 0;
  // The stream's buffer holds the whole text, and the flush writes it in one piece.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  const bool ok = out && out.write(text.data(), std::streamsize(text.size())) && out.flush();
  if (!ok && error) *error = errno ? std::strerror(errno) : "write failed";
  return ok;
}

#endif

}  // namespace moverecord
