// varn-headless: runs a scene of the lab without a window and writes its
// picture, field, sound and a JSON summary.

#include <cstdio>
#include <string>
#include <vector>

#include "lab_setup.hpp"
#include "live_play.hpp"
#include "options.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    using namespace varn::headless;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parseOptions(args);
    switch (parsed.status) {
        case ParseResult::Status::Help:
            if (const Failure failed = writeStdout(usageText())) return reportFailure(failed);
            return 0;
        case ParseResult::Status::Error:
            return reportFailure(parsed.error);
        case ParseResult::Status::Run:
            break;
    }
    // The scene file is read whole and checked before any output is touched.
    Options options = parsed.options;
    if (const Failure failed = readStartScene(options)) return reportFailure(failed);
    if (options.playSeconds >= 0) return runLivePlay(options);
    return runHeadless(options);
}
