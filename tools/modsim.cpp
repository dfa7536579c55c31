// modsim --socket PATH [--angle DEG] [--speed DEG_PER_S] [--lag MS] [--coast MS] [--backlash DEG]
//        [--nonlinear DEG]
// Serves the simulated module on a Unix-domain socket for "unix:PATH" and takes control
// lines on standard input (the faults among them: silent, blocked, noise, stuck); reports
// every line on standard output, flushed at once.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "modsimserver.h"
#include "simmodule.h"

namespace {

ModSimServer* runningServer = nullptr;

void OnTerminate(int) {
  if (runningServer) runningServer->Stop();
}

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage(const char* problem) {
  std::fprintf(stderr, "modsim: %s\nusage: modsim --socket PATH [--angle DEG] [--speed DEG_PER_S] [--lag MS] "
               "[--coast MS] [--backlash DEG] [--nonlinear DEG]\n",
               problem);
  return 2;
}

bool ParseNumber(const char* text, double& number) {
  char* end = nullptr;
  number = std::strtod(text, &end);
  return end != text && *end == '\0' && number == number;
}

// A rotator habit from the command line, in the ranges of modsim's control lines.
bool ParseHabit(const std::string& option, const char* text, SimRotatorHabits& habits) {
  double number;
  if (!ParseNumber(text, number) || number < 0) return false;
  if (option == "--backlash") {
    if (number > ModSimServer::kLongestBacklash) return false;
    habits.backlash = number;
    return true;
  }
  if (number > ModSimServer::kLongestHabitMs) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::milli>(number));
  (option == "--lag" ? habits.startLag : habits.coast) = ms;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  SimModuleConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + option).c_str());
    const char* value = argv[++i];
    if (option == "--socket") {
      path = value;
    } else if (option == "--angle") {
      if (!ParseNumber(value, config.startAngle)) return Usage("--angle needs a number");
    } else if (option == "--speed") {
      if (!ParseNumber(value, config.degreesPerSecond) || config.degreesPerSecond <= 0)
        return Usage("--speed needs a positive number");
    } else if (option == "--nonlinear") {
      if (!ParseNumber(value, config.potentiometerBow) ||
          std::abs(config.potentiometerBow) > kMaxPotentiometerBow)
        return Usage("--nonlinear needs a number of degrees from -90 to 90");
    } else if (option == "--lag" || option == "--coast" || option == "--backlash") {
      if (!ParseHabit(option, value, config.habits))
        return Usage((option + " needs a number from 0 to " +
                      (option == "--backlash" ? "30" : "60000")).c_str());
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  if (path.empty()) return Usage("--socket PATH is required");

  ModSimServer server(std::make_shared<SimModule>(nullptr, config), path, PrintLine);
  std::string error;
  if (!server.Listen(error)) {
    std::fprintf(stderr, "modsim: %s\n", error.c_str());
    return 1;
  }
  runningServer = &server;
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  server.Run(0);
  runningServer = nullptr;
  return 0;  // the server's destructor removes the socket file
}
