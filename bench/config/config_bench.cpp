// Cost of the host's password check and of the configuration file at start-up.
// With the remembered digest a login attempt costs one PBKDF2 derivation of 200000
// rounds; a login must not keep the user waiting (target: under 1 s per attempt, for
// remembering and for checking). The check runs where the caller runs it: on the
// window's thread it stalls the window for that long per attempt. Reading the file and
// writing one option back (with its fsync) must feel immediate: under 10 ms to read,
// under 100 ms to write.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
  std::filesystem::remove_all(dir);
  return 0;
}
