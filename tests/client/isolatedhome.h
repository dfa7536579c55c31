#pragma once
// Points HOME, the XDG directories and the session bus of the whole test program at a
// fresh temporary directory before anything starts, so no test reaches the user's own
// credential storage or settings. The directory goes when the program ends. Include in
// exactly one file of a test program.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <string>

#include "tempdir.h"
#ifdef _WIN32
#include "passwordstore_testing.h"
#endif

inline const QString& IsolatedHome() {
  static const testsupport::TempDir made("pelmora-home");
  static const QString home = [] {
    const QString dir = QString::fromStdString(made.path().string());
    qputenv("HOME", dir.toLocal8Bit());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const QString sub = dir + '/' + QString::fromLatin1(name).toLower();
      QDir().mkpath(sub);
      QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(name, sub.toLocal8Bit());
    }
#ifdef _WIN32
    MakePasswordStoreUnreachableForTesting();  // no session bus to cut off there
#endif
    return dir;
  }();
  return home;
}

// Whether any file below `dir` holds `needle`.
inline bool AnyFileHolds(const QString& dir, const QByteArray& needle) {
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
  }
  return false;
}
