// The browser test's host: the web port's server with a scripted backend in place of
// tarvex. The password is checked by the host's own PasswordGate; a scripted shaft turns
// at 40 degrees a second towards its target. What the server asks of the backend is
// printed on standard output, one line each ("goto 90 Webseite 1 (127.0.0.1)", "stop ...",
// "left ...", "right ...", "log <line>"), after "listening <port>". Standard input takes
// "others <name>,<name>" (the host's other clients) and "quit"; its end quits too.
//
//   webpagehost [password]
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "passwordgate.h"
#include "webbackend.h"
#include "webserver.h"

namespace {

void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class ScriptedHost : public WebBackend {
 public:
  explicit ScriptedHost(const std::string& password)
      : password_(PasswordCheck::Plain(password)),
        gate_([this](quint64 attempt, bool matches, const std::string&) { Answer(attempt, matches); }) {
    tick_.setInterval(50);
    QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
    tick_.start();
  }
  void Attach(WebServer* server) {
    server_ = server;
    server_->ShowPosition(int(position_), target_, letter_);
  }

  void CheckPassword(quint64 attempt, const QString& peer, std::string password,
                     std::function<void(bool)> answer) override {
    answers_[attempt] = std::move(answer);
    if (const auto matches = gate_.Check(attempt, peer, password_, std::move(password)))
      Answer(attempt, *matches);
  }
  void ForgetPassword(quint64 attempt) override {
    gate_.Forget(attempt);
    answers_.erase(attempt);
  }
  void Goto(int degrees, const QString& who) override {
    Say("goto " + std::to_string(degrees) + " " + who.toStdString());
    Drive(degrees);
  }
  void Stop(const QString& who) override {
    Say("stop " + who.toStdString());
    moving_ = false;
    letter_ = 'S';
    Report();
  }
  void Left(const QString& who) override {
    Say("left " + who.toStdString());
    Drive(0);
  }
  void Right(const QString& who) override {
    Say("right " + who.toStdString());
    Drive(360);
  }
  void Log(const std::string& line) override {
    Say("log " + line);
    if (server_ != nullptr) server_->ShowLogLine(line);
  }

 private:
  void Answer(quint64 attempt, bool matches) {
    const auto it = answers_.find(attempt);
    if (it == answers_.end()) return;
    auto answer = std::move(it->second);
    answers_.erase(it);
    Say(matches ? "password ok" : "password wrong");
    answer(matches);
  }
  void Drive(int target) {
    target_ = target;
    moving_ = true;
    letter_ = target > position_ ? 'R' : 'L';
  }
  void Tick() {
    if (!moving_) return;
    const double step = 2.0;  // 40 degrees a second at 50 ms
    if (std::abs(target_ - position_) <= step) {
      position_ = target_;
      moving_ = false;
      letter_ = target_ == 0 ? 'l' : target_ == 360 ? 'r' : 'B';
    } else {
      position_ += target_ > position_ ? step : -step;
    }
    Report();
  }
  void Report() {
    if (server_ != nullptr) server_->ShowPosition(int(position_), target_, letter_);
  }

  PasswordCheck password_;
  PasswordGate gate_;
  std::map<quint64, std::function<void(bool)>> answers_;
  WebServer* server_ = nullptr;
  QTimer tick_;
  double position_ = 180;
  int target_ = 180;
  char letter_ = '?';
  bool moving_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ScriptedHost host(argc > 1 ? argv[1] : "geheim");
  // A free port below the ephemeral range, taken by the server itself: no other
  // program can take it between a probe and the listen.
  std::mt19937 draw(std::random_device{}());
  std::uniform_int_distribution<int> below(20000, 32767);
  std::unique_ptr<WebServer> server;
  for (int attempt = 0; attempt < 200 && !server; ++attempt) {
    WebSettings settings;
    settings.port = quint16(below(draw));
    server = std::make_unique<WebServer>(settings, host);
    if (!server->Start()) server.reset();
  }
  if (!server) return 1;
  host.Attach(server.get());
  Say("listening " + std::to_string(server->Port()));

  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line) || line == "quit") {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    if (line.rfind("others ", 0) == 0)
      server->ShowOtherClients(QString::fromStdString(line.substr(7)).split(',', Qt::SkipEmptyParts));
  });
  const int status = app.exec();
  server.reset();  // before the backend it calls
  return status;
}
