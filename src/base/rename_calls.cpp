// Alone in its file, so that a test program that defines these calls links
// its own in place of this one (see base/rename_calls.hpp).
#include "base/rename_calls.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace varn {

int exchangeNames(const char* a, const char* b) {
#ifdef RENAME_EXCHANGE
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return -1;
#endif
}

int linkName(const char* from, const char* to) { return link(from, to); }

}  // namespace varn
