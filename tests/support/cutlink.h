#pragma once
// A network namespace of the test's own, joined to this one by a veth pair on a small
// subnet of its own, where a client can run and its link then be cut: nftables in the
// namespace drops everything, so the host sees neither FIN nor reset. The namespace (and
// with it both veth ends, the rules and every socket in it) goes when the object does.
// Making it needs root or CAP_NET_ADMIN; Made() says whether it could.
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace testsupport {

class CutLink {
 public:
  CutLink() {
    const quint32 r = QRandomGenerator::system()->generate();
    name_ = QStringLiteral("tvx%1").arg(r & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    // 10.A.B.0/30: .1 on this side, .2 in the namespace.
    const QString net = QStringLiteral("10.%1.%2.").arg(64 + (r >> 24) % 128).arg((r >> 16) & 0xFC);
    hostAddress_ = net + "1";
    peerAddress_ = net + "2";
    const QString outer = name_ + "a", inner = name_ + "b";
    made_ = Run({"ip", "netns", "add", name_});
    if (!made_) return;
    made_ = Run({"ip", "link", "add", outer, "type", "veth", "peer", "name", inner, "netns", name_}) &&
            Run({"ip", "addr", "add", hostAddress_ + "/30", "dev", outer}) &&
            Run({"ip", "link", "set", outer, "up"}) &&
            InNamespace({"ip", "addr", "add", peerAddress_ + "/30", "dev", inner}) &&
            InNamespace({"ip", "link", "set", inner, "up"}) &&
            InNamespace({"ip", "link", "set", "lo", "up"});
    if (!made_) why_ = "the veth pair could not be set up";
  }
  ~CutLink() {
    if (!name_.isEmpty()) Run({"ip", "netns", "del", name_});  // takes the veth pair along
  }
  CutLink(const CutLink&) = delete;
  CutLink& operator=(const CutLink&) = delete;

  bool Made() const { return made_; }
  QString Why() const { return why_.isEmpty() ? "ip netns add " + name_ + " failed" : why_; }
  QString Name() const { return name_; }
  QString HostAddress() const { return hostAddress_; }  // this side's, to connect to
  // `program` with `args` run inside the namespace.
  QStringList Inside(const QString& program, const QStringList& args) const {
    return QStringList{"netns", "exec", name_, program} + args;
  }
  // Drops every packet in and out of the namespace from now on.
  bool Cut() {
    return InNamespace({"nft", "add", "table", "inet", "cut"}) &&
           InNamespace({"nft", "add", "chain", "inet", "cut", "in",
                        "{ type filter hook input priority 0 ; policy drop ; }"}) &&
           InNamespace({"nft", "add", "chain", "inet", "cut", "out",
                        "{ type filter hook output priority 0 ; policy drop ; }"});
  }

 private:
  static bool Run(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.front(), command.mid(1));
    if (!p.waitForFinished(5000)) {
      p.kill();
      p.waitForFinished(1000);
      return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  bool InNamespace(const QStringList& command) const {
    return Run(QStringList{"ip", "netns", "exec", name_} + command);
  }

  QString name_, hostAddress_, peerAddress_, why_;
  bool made_ = false;
};

}  // namespace testsupport
