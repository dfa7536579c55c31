#pragma once
// Serves a simulated module to another process over a Unix-domain stream socket, one
// client at a time, and takes control lines (silent, answer, angle N, blocked on|off,
// noise N, stuck on|off, stall MS, the rotator habits lag MS, coast MS, backlash DEG,
// state, quit).
// Everything it reports goes out as one line through the sink.
#include <functional>
#include <memory>
#include <string>

#include "simmodule.h"

class ModSimServer {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  ModSimServer(std::shared_ptr<SimModule> module, std::string path, LineSink out);
  ~ModSimServer();  // closes every socket and removes the socket file it made
  ModSimServer(const ModSimServer&) = delete;
  ModSimServer& operator=(const ModSimServer&) = delete;

  // Replaces a stale socket file at the path and listens there, then reports
  // "listening PATH". False with a reason when the path is not usable: too long, an
  // existing file that is not a socket, or a socket on which a server still answers.
  bool Listen(std::string& error);

  // Serves until `quit` or Stop(). Control lines come from `controlFd` (-1: none); its
  // end of input ends the control lines, not the serving.
  void Run(int controlFd);

  // Makes Run return soon; safe from any thread and from a signal handler.
  void Stop();

  // Carries out one control line and reports it; true when the line was `quit`.
  bool HandleControlLine(const std::string& line);

  // `stall MS` holds the server for at most this long.
  static constexpr int kLongestStallMs = 60000;
  // The rotator habits' ranges: lag and coast in ms, the gear play in degrees.
  static constexpr int kLongestHabitMs = 60000;
  static constexpr double kLongestBacklash = 30.0;

 private:
  void AcceptClient();
  void RejectExtraClient();
  bool ServeClientInput();  // false when the client has gone
  void DropClient();
  void ReportWrites();
  void Stall(int ms);  // serves nothing for `ms`, unless stopped
  // A lag, coast or backlash line: true when it was one (answered ok or error).
  bool HandleHabitLine(const std::string& word, const std::string& argument);
  // With a habit on, each write line also carries the shaft's speed then.
  std::string HabitWriteText(const PortWrite& write) const;
  // " lag=MS coast=MS backlash=D" for the habits that are on, for the state line.
  std::string HabitStateText() const;

  std::shared_ptr<SimModule> module_;
  std::string path_;
  LineSink out_;
  std::chrono::nanoseconds origin_;
  int listenFd_ = -1;
  int clientFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  bool ownsPath_ = false;
  std::string clientInput_;
  std::string controlInput_;
};
