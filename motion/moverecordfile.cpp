#include "moverecordfile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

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

// What the file holds already: nothing (or no file), a last line ending in "\n", or a
// torn last line.
enum class Ending { Empty, Complete, Torn };

Ending FileEnding(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return Ending::Empty;
  in.seekg(-1, std::ios::end);
  return in.get() == '\n' ? Ending::Complete : Ending::Torn;
}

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

bool Append(const std::filesystem::path& path, const motinter::MoveSummary& summary,
            std::string* error) {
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
  text += FormatLine(summary);
  errno = 0;
  // The stream's buffer holds the whole text, and the flush writes it in one piece.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  const bool ok = out && out.write(text.data(), std::streamsize(text.size())) && out.flush();
  if (!ok && error) *error = errno ? std::strerror(errno) : "write failed";
  return ok;
}

}  // namespace moverecord
