// For information, no target: what tarvex's first start with [TLS] On=1 spends on making
// its key pair and certificate, beside a later start that loads the pair it kept. Medians
// of 21 runs each, in fresh directories.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "keypair.h"
#include "tempdir.h"
#include "tlsidentity.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianMs(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kRuns = 21;
  const TlsSettings on{true, {}, {}};
  bool ok = true;
  QString error;
  const double pair = MedianMs(kRuns, [&] { ok &= MakeSelfSignedPair(QStringLiteral("bench"), &error).has_value(); });
  const double first = MedianMs(kRuns, [&] {
    testsupport::TempDir dir("tlsbench");
    ok &= LoadTlsIdentity(on, dir.path()).made;
  });
  testsupport::TempDir kept("tlsbench");
  ok &= LoadTlsIdentity(on, kept.path()).ok;
  const double later = MedianMs(kRuns, [&] { ok &= LoadTlsIdentity(on, kept.path()).ok; });
  std::printf("%-52s %9.3f ms   (for information)\n", "key pair and certificate made (ECDSA P-256)", pair);
  std::printf("%-52s %9.3f ms   (for information)\n", "first start: made, written, loaded", first);
  std::printf("%-52s %9.3f ms   (for information)\n", "later start: kept pair loaded", later);
  if (!ok) std::printf("FAILED: a pair could not be made or loaded\n");
  return ok ? 0 : 1;
}
