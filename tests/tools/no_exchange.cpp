/*
 * Each call first looks at the flag chooseRenameCalls last stored: a cleared one sets errno and
 * returns -1 without touching the disk, a set one makes the real system call.
 */
#include "no_exchange.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/rename_calls.hpp"

namespace varn {

namespace {
test::RenameCalls gCalls;
}  // namespace

void test::chooseRenameCalls(RenameCalls calls) { gCalls = calls; }

int exchangeNames(const char* a, const char* b) {
    if (!gCalls.exchange) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int linkName(const char* from, const char* to) {
    if (!gCalls.link) {
        errno = EPERM;
        return -1;
    }
    return link(from, to);
}

}  // namespace varn
