#pragma once
// Counts the locks and condition waits a thread enters through calls made
// from this test program's own code (ours and the statically linked
// libraries), not from the shared C and C++ runtime inside themselves. The
// program is linked with --wrap for each locking call (see CMakeLists.txt),
// so every such call passes through a counter on its way to the real one.

namespace varn::testing {

// Locks taken (or waited for) so far by the calling thread.
long locksOnThisThread();

}  // namespace varn::testing
