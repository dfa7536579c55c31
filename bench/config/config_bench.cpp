// Cost of the host's password check and of the configuration file at start-up.
// With the remembered digest a login attempt costs one PBKDF2 derivation of 200000
// rounds; a login must not keep the user waiting (target: under 1 s per attempt, for
// remembering and for checking). The check runs where the caller runs it: on the
// window's thread it stalls the window for that long per attempt. Reading the file and
// writing one option back (with its fsync) must feel immediate: under 10 ms to read,
// under 100 ms to write.
//
// A very large file (50 MB) is parsed once, however many keys are read: reading it and
// the 18 host keys costs a few passes over its bytes, under 8 times the time of reading
// the same bytes into memory and doing nothing else (the reference, run side by side in
// the same benchmark; parsing again for each key would cost at least 18 such passes), and
// under 3 times the reference's peak memory (the bytes and one index entry per key). Each
// side runs in a child process of its own, so that the peak memory is its own.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "inifile.h"
#include "passwordcheck.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MillisecondsPerRun(int runs, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

void Report(const char* what, double ms, double targetMs) {
  std::printf("%-44s %9.3f ms   target < %g ms   %s\n", what, ms, targetMs,
              ms < targetMs ? "met" : "MISSED");
}

// The 18 keys of the host, in the order it reads them.
const char* const kHostKeys[18][2] = {
    {"IP", "PORT"},          {"IP", "Password"},       {"IP", "SendChanges"},
    {"MOTOR", "MOTOR_OFF"},  {"MOTOR", "MOTOR_Left"},  {"MOTOR", "MOTOR_Right"},
    {"MOTOR", "MaxRight"},   {"MOTOR", "MaxLeft"},     {"MOTOR", "checklimits"},
    {"MOTOR", "invertADC"},  {"MOTOR", "invertDir"},   {"MOTOR", "Run"},
    {"MOTOR", "Stop"},       {"MOTOR", "WithPulses"},  {"MOTOR", "Winkel"},
    {"MOTOR", "ADCwert"},    {"MOTOR", "MaxBremsWeg"}, {"MOTOR", "MinStops"}};

// A file of about `megabytes` MB: the host's keys at the end of sections padded with
// comments and keys of other programs, the way a shared file grows.
void WriteLargeFile(const std::string& path, int megabytes) {
  std::ofstream out(path, std::ios::binary);
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  std::size_t written = 0;
  auto line = [&](const std::string& text) {
    out << text << "\r\n";
    written += text.size() + 2;
  };
  const std::pair<const char*, std::size_t> sections[] = {
      {"IP", target * 3 / 10}, {"MOTOR", target * 8 / 10}, {"OTHER", target}};
  int n = 0;
  for (const auto& [section, upTo] : sections) {
    line(std::string("[") + section + "]");
    for (; written < upTo; ++n)
      line(n % 4 == 0 ? "; note " + std::to_string(n)
                      : "Extra" + std::to_string(n) + "=value " + std::to_string(n));
    for (const auto& key : kHostKeys)
      if (std::string(key[0]) == section) line(std::string(key[1]) + "=1");
  }
}

struct ChildRun {
  double ms;
  double peakMegabytes;
};

// Runs `work` in a child process of its own: its time and peak resident memory, as the
// child measured them.
template <typename F>
ChildRun InChild(F&& work) {
  int fds[2];
  if (pipe(fds) != 0) return {0, 0};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto start = Clock::now();
    ChildRun run{work() ? 0.0 : -1.0, 0};
    if (run.ms == 0) run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    run.peakMegabytes = usage.ru_maxrss / 1024.0;
    _exit(write(fds[1], &run, sizeof run) == sizeof run ? 0 : 1);
  }
  close(fds[1]);
  ChildRun run{-1, 0};
  if (read(fds[0], &run, sizeof run) != sizeof run) run = {-1, 0};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (run.ms < 0) std::printf("child run failed\n");
  return run;
}

// Best of `runs` for each side, the two sides alternating.
void CompareLargeFile(const std::string& path) {
  ChildRun reference{1e300, 1e300}, subject{1e300, 1e300};
  for (int i = 0; i < 5; ++i) {
    ChildRun r = InChild([&] {
      std::ifstream in(path, std::ios::binary);
      std::string bytes(std::filesystem::file_size(path), '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return in.gcount() == static_cast<std::streamsize>(bytes.size());
    });
    ChildRun s = InChild([&] {
      IniFile ini(path);
      bool all = true;
      for (const auto& key : kHostKeys) all = ini.ReadInteger(key[0], key[1], 0) == 1 && all;
      return all;
    });
    reference = {std::min(reference.ms, r.ms), std::min(reference.peakMegabytes, r.peakMegabytes)};
    subject = {std::min(subject.ms, s.ms), std::min(subject.peakMegabytes, s.peakMegabytes)};
  }
  const double timeRatio = subject.ms / reference.ms;
  const double memoryRatio = subject.peakMegabytes / reference.peakMegabytes;
  std::printf("%-44s %9.3f ms   peak %7.1f MB\n", "50 MB file: read it and the 18 host keys", subject.ms,
              subject.peakMegabytes);
  std::printf("%-44s %9.3f ms   peak %7.1f MB\n", "reference: read the same bytes only", reference.ms,
              reference.peakMegabytes);
  std::printf("%-44s time %5.2fx (target < 8x) %s   memory %5.2fx (target < 3x) %s\n",
              "50 MB file against the reference", timeRatio, timeRatio < 8 ? "met" : "MISSED",
              memoryRatio, memoryRatio < 3 ? "met" : "MISSED");
}

}  // namespace

int main() {
  volatile bool sink = false;
  PasswordCheck digest = PasswordCheck::Remember("geheim");
  Report("remember entered password (200000 rounds)",
         MillisecondsPerRun(3, [] { (void)PasswordCheck::Remember("geheim"); }), 1000);
  Report("check attempt against digest", MillisecondsPerRun(5, [&] { sink = digest.Matches("falsch"); }),
         1000);
  PasswordCheck plain = PasswordCheck::Plain("geheim");
  Report("check attempt against plain password",
         MillisecondsPerRun(10000, [&] { sink = plain.Matches("falsch"); }), 1);

  const auto dir = std::filesystem::temp_directory_path() / "config_bench";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "tarvex.ini").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "[IP]\r\nPORT=1025\r\nPassword=*\r\nPasswordDigest=" << digest.Stored() << "\r\n";
    out << "[MOTOR]\r\n";
    for (int i = 0; i < 200; ++i) out << "; comment line " << i << "\r\n";
    out << "invertADC=1\r\ninvertDir=0\r\nRun=50\r\n";
  }
  Report("read file and all 18 host keys", MillisecondsPerRun(200, [&] {
           IniFile ini(path);
           for (int i = 0; i < 18; ++i) sink = ini.ReadInteger("MOTOR", "Run", 50) == 50;
         }), 10);
  IniFile ini(path);
  bool on = false;
  Report("write one option back (synced, renamed)",
         MillisecondsPerRun(50, [&] { sink = ini.WriteBool("MOTOR", "InvertADC", on = !on); }), 100);

  const std::string large = (dir / "large.ini").string();
  WriteLargeFile(large, 50);
  CompareLargeFile(large);
  std::filesystem::remove_all(dir);
  return 0;
}
