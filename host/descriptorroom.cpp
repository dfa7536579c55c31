#include "descriptorroom.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>

int DescriptorsLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > rlim_t(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  DIR* open = ::opendir("/proc/self/fd");
  if (open == nullptr)
    // No descriptor even to look: none left. Where the open ones cannot be listed at all,
    // the limit alone is a generous guess.
    return errno == EMFILE || errno == ENFILE ? 0 : int(limit.rlim_cur);
  int used = 0;
  while (const dirent* entry = ::readdir(open))
    if (entry->d_name[0] != '.') ++used;
  ::closedir(open);
  return int(limit.rlim_cur) - (used - 1);  // the listing's own descriptor is closed again
}

#else

int DescriptorsLeft() { return std::numeric_limits<int>::max(); }

#endif

bool RoomForAnother(std::size_t open) {
  return open == 0 || DescriptorsLeft() >= kDescriptorReserve;
}
