#pragma once
// A test program that links no_exchange.cpp replaces the rename calls of
// SafeFile (base/rename_calls.hpp) with its own, which behave as the system's
// until a test makes them fail as a file system without them would.

namespace varn::test {

struct RenameCalls {
    bool exchange = true;  // false: renameat2's exchange fails with EINVAL
    bool link = true;      // false: link() fails with EPERM, as on vfat
};

// Chooses what the linked calls do; RenameCalls{} is the system's own.
void chooseRenameCalls(RenameCalls calls);

}  // namespace varn::test
