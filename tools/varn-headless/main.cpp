// varn-headless: runs a scene of the lab without a window and writes its
// picture, field, sound and a JSON summary.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "lab_setup.hpp"
#include "live_play.hpp"
#include "options.hpp"
#include "run.hpp"
#include "varn_version.hpp"

int main(int argc, char** argv) {
    using namespace varn::headless;
    // A reader that goes away (`| head`) is a failed write to report and
    // clean up after, not a signal that kills the run with its temporary
    // files still in place.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file size limit (ulimit -f): past it a write fails with
    // EFBIG and the run reports it, where the signal would kill it.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The help or the version for a reader that stops early (`--help | head
    // -1`) has done its job: a closed pipe there is no failure. A full disk
    // or any other error still is.
    const auto printInfo = [](const std::string& text) {
        int error = 0;
        const Failure failed = writeStdout(text, &error);
        return failed && error != EPIPE ? reportFailure(failed) : 0;
    };
    const ParseResult parsed = parseOptions(args);
    switch (parsed.status) {
        case ParseResult::Status::Help:
            return printInfo(usageText());
        case ParseResult::Status::Version:
            return printInfo(varn::versionText("varn-headless"));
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
