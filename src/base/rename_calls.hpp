#pragma once
// The two system calls SafeFile::commit tries first to replace a file while
// keeping the old one: each alone in its own source file, so a test program
// that defines them itself links its own in place of these and can make them
// fail as a file system without them would (as tests/tools/no_exchange.cpp
// does). Both return 0 or -1 with errno set, like the calls they wrap.

namespace varn {

// Swaps what the two names point to in one step where the system can (Linux's
// renameat2 with RENAME_EXCHANGE); elsewhere fails with ENOSYS.
int exchangeNames(const char* a, const char* b);

// A second name `to` for the file `from`, as link() makes it.
int linkName(const char* from, const char* to);

}  // namespace varn
