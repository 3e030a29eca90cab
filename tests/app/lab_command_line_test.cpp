// The command line of varn-lab: the parser, and the built program answering
// --help and --version with no display and refusing bad arguments.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/lab_command_line.hpp"
#include "varn_version.hpp"

namespace varn {
namespace {

using Status = LabCommandLine::Status;

// Each row gives the parser one argument list and checks the result with no program started. The
// rows cover plain runs, options that take a value, the help and version flags and refused input.
TEST(LabCommandLine, TakesOneFileHelpVersionAndQtsOwnOptions) {
    const struct {
        std::vector<std::string> args;
        Status status;
        std::string file;   // the scenePath of a run; empty: none
        std::string error;  // start of the error line
    } cases[] = {
        {{}, Status::Run, "", ""},
        {{"room.varn.json"}, Status::Run, "room.varn.json", ""},
        {{"-platform", "offscreen", "a.varn.json", "-style=fusion", "-reverse"}, Status::Run, "a.varn.json", ""},
        {{"--style", "fusion", "--", "-odd.varn.json"}, Status::Run, "-odd.varn.json", ""},
        {{"-h"}, Status::Help, "", ""},
        {{"x.varn.json", "--help", "--bogus"}, Status::Help, "", ""},
        {{"--version"}, Status::Version, "", ""},
        {{"a.varn.json", "b.varn.json"}, Status::Error, "", "unexpected argument \"b.varn.json\"; one FILE at most"},
        {{"--bogus"}, Status::Error, "", "unknown option \"--bogus\"; see --help"},
        {{"-x\n"}, Status::Error, "", "unknown option \"-x\\x0a\""},
        {{"-platform"}, Status::Error, "", "-platform: missing value"},
        {{""}, Status::Error, "", "\"\": allowed: a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const LabCommandLine r = parseLabCommandLine(c.args);
        EXPECT_EQ(r.status, c.status) << r.error;
        // Only a run has a path to compare. A missing path becomes the empty string, which is how
        // the table writes "none".
        if (c.status == Status::Run) {
            EXPECT_EQ(r.options.scenePath.value_or(""), c.file);
        }
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test and a row may leave out the tail of its message.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        // An argument may itself hold a newline, as "-x\n" does. The message must spell it as \x0a
        // and stay one line.
        if (c.status == Status::Error) {
            EXPECT_EQ(r.error.find('\n'), std::string::npos);
        }
    }
}

// The exit code stays -1 if the folder or the process could not be made, so it can't pass for the
// 0 or 2 the tests expect.
struct Ran {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that can't be opened reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program with no display and no sound server in its environment.
Ran runLab(std::vector<std::string> args) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/varn-lab-cli.XXXXXX";
    if (mkdtemp(folder) == nullptr) return {};
    const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
    args.insert(args.begin(), VARN_LAB_PATH);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change from here until the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    // The child gets this list in place of the test's own environment, which is how the display
    // settings drop out.
    char* env[] = {path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files and not pipes, so the child can't block on a full pipe while waitpid
    // waits.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Ran ran;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal is reported as 128 plus its number, so signal 11 gives 139.
        ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ran.out = readText(out);
    ran.err = readText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    // The folder can be removed only once both files in it are gone.
    std::remove(folder);
    return ran;
}

TEST(LabProgram, AnswersHelpAndVersionWithoutADisplay) {
    const Ran help = runLab({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out, labUsageText());
    EXPECT_EQ(help.out.rfind("usage: varn-lab [OPTION]... [FILE]\n", 0), 0u);
    EXPECT_EQ(runLab({"-h"}).out, help.out);

    const Ran version = runLab({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, versionText("varn-lab"));
    EXPECT_EQ(version.err, "");
}

TEST(LabProgram, BadArgumentsAreOneLineAndExitCodeTwo) {
    const Ran bad = runLab({"--frobnicate"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "varn-lab: unknown option \"--frobnicate\"; see --help for the allowed options\n");
    // Checked before the display: no window is looked for.
    const Ran two = runLab({"a.varn.json", "b.varn.json"});
    EXPECT_EQ(two.exitCode, 2);
    // Exactly one newline means one line of message, properly ended.
    EXPECT_EQ(std::count(two.err.begin(), two.err.end(), '\n'), 1) << two.err;
}

}  // namespace
}  // namespace varn
