// varn-headless: runs a scene of the lab without a window and writes its
// picture, field, sound and a JSON summary.

#include <cstdio>
#include <string>
#include <vector>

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
    if (parsed.options.playSeconds >= 0) return runLivePlay(parsed.options);
    return runHeadless(parsed.options);
}
