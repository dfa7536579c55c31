#include "descriptorroom.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <QDir>

int DescriptorsLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > rlim_t(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  // Where the open descriptors cannot be listed, the limit alone is a generous guess.
  const QDir open(QStringLiteral("/proc/self/fd"));
  const int used = open.exists() ? int(open.entryList(QDir::NoDotAndDotDot | QDir::System |
                                                          QDir::Files | QDir::Dirs)
                                           .size())
                                 : 0;
  return int(limit.rlim_cur) - used;
}

#else

int DescriptorsLeft() { return std::numeric_limits<int>::max(); }

#endif
