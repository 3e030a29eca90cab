// Runs the built varn-headless program and checks its exit codes, messages
// and files against the same scene run in-process on the core.

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mp4_reader.hpp"
#include "options.hpp"
#include "progress_bar.hpp"
#include "varn_version.hpp"
#include "render/status_text.hpp"
#include "app/step_with_sound.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "scene/presets.hpp"
#include "scene/speed_of_sound.hpp"
#include "sim/acoustic_field.hpp"
#include "base/grid.hpp"
#include "scene/speed_of_sound.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"

// Each test starts the program as a child process on a scratch folder, waits for it and judges
// what it left: exit code, the two streams and the files. start() spawns, finish() reaps and reads
// the captured streams, and run() joins the two; tests that send a signal call the halves
// themselves, because the signal has to land between them. The tests share a set of exit codes: 2
// for a refused command line or output, 3 for no sound device, 4 for a failed write, 128 plus the
// number for a signal. Reference repeats a run in this process, so its inputs must match the
// options given to the program.
extern char** environ;

namespace varn {
namespace {

namespace fs = std::filesystem;

// What one child process left behind. finish() fills it after the process has ended, so the texts
// are whole.
struct RunResult {
    // Stays -1 when the program was not started. A real end gives 0..255, or 128 plus a signal
    // number, so -1 cannot be mistaken for one.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The whole file as bytes. A file that cannot be opened reads as an empty string, so a test that
// expects content also checks a size or compares with a text that is not empty.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder for the program's outputs and one for its captured streams.
class Headless : public testing::Test {
protected:
    // The parent of the two folders below, removed with everything in it after the test.
    fs::path root;
    // The outputs' folder, kept apart from the captured streams so that a listing of it shows the
    // program's own files and nothing of the fixture's.
    fs::path work;

    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X's in this very string, so the
        // pattern has to be a writable string, and root is taken from it afterwards. Each test
        // gets a folder of its own, and tests running side by side do not meet.
        std::string pattern = (fs::temp_directory_path() / "varn-headless-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        work = root / "out";
        fs::create_directory(work);
        fs::create_directory(root / "capture");
    }
    void TearDown() override { fs::remove_all(root); }

    // The full path of an output by that name. Nothing is created; the program or the test does
    // that.
    std::string at(const std::string& name) const { return (work / name).string(); }

    // Starts the program, through `launcher` when given (a shell that sets
    // limits first), with standard output going to `stdoutPath` when given.
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {},
                const std::string& stdoutPath = "") const {
        // With a stdoutPath the capture file is not touched and may still hold an earlier run's
        // text. That is why run() tells finish() whether to read it.
        const std::string outPath = stdoutPath.empty() ? (root / "capture" / "stdout").string() : stdoutPath;
        const std::string errPath = (root / "capture" / "stderr").string();
        // The launcher's words come first, then the program's path, then its arguments. With a
        // launcher of the form bash -c SCRIPT the path becomes $0 and the arguments become $@,
        // which is what the scripts in these tests expand.
        std::vector<std::string> all = launcher;
        all.push_back(VARN_HEADLESS_PATH);
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, so that vector must not grow or go away
        // before the spawn. The closing null pointer marks the end of the list for the child.
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        // The child opens its three standard streams itself. Standard input is /dev/null, so a
        // program that reads it sees the end at once; a launcher may put a pipe in its place. The
        // output files are truncated, so a second run in the same test does not add to the first
        // one's text.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The stop signals as a terminal would deliver them, whatever the
        // test runner inherited (a background job starts with SIGINT ignored).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
        // An empty mask for the child. Blocked signals are inherited through exec, and a signal
        // the test runner had blocked would stay pending instead of stopping the run.
        sigset_t unblocked;
        sigemptyset(&unblocked);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &unblocked);
        // The two sets above have no effect until these flags name them.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        // argv[0] is used as a path with no search through PATH, so a launcher has to be named by
        // its full path, as /bin/bash is. The call returns the error number itself and does not
        // report through errno, hence strerror(spawned) below.
        const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
            return -1;
        }
        return pid;
    }

    // Waits for the process and gathers its result. A pid below zero, which start() returns when
    // nothing was spawned, gives the default result with exit code -1, so the caller's check of
    // the code fails without a wait for some other child.
    RunResult finish(pid_t pid, bool capturedStdout = true) const {
        RunResult result;
        if (pid < 0) return result;
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal is counted as a shell counts it: SIGKILL, number 9, gives 137. A
        // program that catches SIGINT and exits with 130 gives the same number as one killed by
        // SIGINT, so the tests of stopping also look at its message and at the files.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (capturedStdout) result.out = readText(root / "capture" / "stdout");
        result.err = readText(root / "capture" / "stderr");
        return result;
    }

    // One complete run. It has no time limit of its own; runs that might not end by themselves go
    // through start() and exitsWithinAMinute().
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {},
                  const std::string& stdoutPath = "") const {
        return finish(start(args, launcher, stdoutPath), stdoutPath.empty());
    }

    // A directory is listed in no particular order, so the names are sorted and can be compared
    // with a plain list. A temporary file left behind would appear here too and break that
    // comparison.
    std::vector<std::string> filesInWork() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---------------------------------------------------------------------------
// The same run on the core, as the reference for what the files must hold.

struct Reference {
    // Declared before the two pointers below, because members are initialised in this order and
    // both point into the session.
    std::unique_ptr<Session> session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine* audio = &session->audio;
    // Interleaved left and right, one block after another, in the same form as the samples of a
    // sound file.
    std::vector<std::int16_t> samples;

    // `afterTick` sees the session after each tick and the sound rendered for it.
    Reference(ScenePreset load, int ticks, const TickInputs& inputs, ViewKind view = ViewKind::HeatMap,
              const std::function<void(const Session&, int)>& afterTick = {}) {
        // The order is that of a run: prepare the session, load the scene, choose the view, then
        // tick. The sound and the picture are therefore those of the chosen view from the first
        // tick on.
        prepareSession(*session);
        loadScene(*session, load);
        setView(*session, view);
        // One pace serves all the ticks, since the number of blocks a tick gets depends on the
        // ticks before it. The sound test below shows it: 1 tick gives 2048 frames, yet 30 ticks
        // give 48128 and not 30 x 2048 = 61440.
        SoundPace pace;
        for (int t = 1; t <= ticks; ++t) {
            stepWithSound(*session, inputs, pace, [&](const std::int16_t* block) {
                // A block holds kBlockFrames frames of two channels, so twice that many samples
                // are copied.
                samples.insert(samples.end(), block, block + 2 * kBlockFrames);
                return true;
            });
            if (afterTick) afterTick(*session, t);
        }
    }
};

// ---------------------------------------------------------------------------
// Bad input: exit code 2, one line naming the argument and what is allowed.

struct BadCase {
    // What is added to the command line. A case whose first word is --image is run just as it
    // stands; any other gets an --image and an --audio put before it.
    std::vector<std::string> args;
    std::string message;  // must appear in the error line
};

// The refusal has to come before any output is created: after each run the folder must be empty,
// although most of the lines also name a picture and a sound file that could have been written.
TEST_F(Headless, BadCommandLinesExitWithTwoAndNameTheArgument) {
    // Numbers are tried just past their limits where the limit is what matters: 1441151880758558
    // is one more than the largest tick count, column 192 one past 191, row 116 one past 115.
    // Numbers too long for 64 bits must still be reported as too large, negative or outside the
    // grid, and not wrap round into a valid value.
    const std::vector<BadCase> cases{
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--scene", "kitchen"}, "--scene \"kitchen\": unknown scene; allowed: clear, open, room, corridor, demo"},
        {{"--ticks", "-1"}, "--ticks \"-1\": negative; allowed: a whole number 0..1441151880758557"},
        {{"--ticks", "ten"}, "--ticks \"ten\": not a whole number"},
        {{"--ticks", "9223372036854775808"}, "--ticks \"9223372036854775808\": too large; allowed: a whole number 0..1441151880758557"},
        {{"--ticks", "1441151880758558"}, "--ticks \"1441151880758558\": too large; allowed: a whole number 0..1441151880758557"},
        {{"--ticks", "-99999999999999999999"}, "--ticks \"-99999999999999999999\": negative"},
        {{"--ticks"}, "--ticks: missing value"},
        {{"--ticks", "--json"}, "--ticks: missing value"},
        {{"--temperature", "50.5"}, "--temperature \"50.5\": out of range; allowed: -20..50"},
        {{"--temperature", "-21"}, "--temperature \"-21\": out of range; allowed: -20..50"},
        {{"--temperature", "nan"}, "--temperature \"nan\": not a finite number"},
        {{"--temperature", "20C"}, "--temperature \"20C\": not a finite number"},
        {{"--humidity", "1.5"}, "--humidity \"1.5\": out of range; allowed: 0..1"},
        {{"--humidity", "inf"}, "--humidity \"inf\": not a finite number"},
        {{"--boost", "30.01"}, "--boost \"30.01\": out of range; allowed: 0..30"},
        {{"--volume", "-0.1"}, "--volume \"-0.1\": out of range; allowed: 0..1"},
        {{"--keys", "WAX"}, "--keys \"WAX\": unknown key; allowed: letters among A, D, W, S"},
        {{"--wall", "0,0,5,5,stone,1"}, "--wall MATERIAL \"stone\": unknown material; allowed: 0..2 or concrete, glass, wood"},
        {{"--wall", "0,0,5,5,3,1"}, "--wall MATERIAL \"3\""},
        {{"--wall", "0,0,5,5,0,0.04"}, "--wall THICKNESS \"0.04\": out of range; allowed: 0.05..3"},
        {{"--wall", "0,0,5,5,0,3.5"}, "--wall THICKNESS \"3.5\""},
        {{"--wall", "0,0,192,5,0,1"}, "--wall X1 \"192\": outside the grid; allowed: a whole number 0..191"},
        {{"--wall", "0,0,5,5,0"}, "--wall \"0,0,5,5,0\": expected X0,Y0,X1,Y1,MATERIAL,THICKNESS"},
        {{"--wall", "99999999999999999999,0,5,5,0,1"}, "--wall X0 \"99999999999999999999\": outside the grid; allowed: a whole number 0..191"},
        {{"--erase", "0,-1,5,5"}, "--erase Y0 \"-1\": outside the grid; allowed: a whole number 0..115"},
        {{"--source", "10,116,440,0.5"}, "--source Y \"116\": outside the grid"},
        {{"--source", "1.5,10,440,0.5"}, "--source X \"1.5\": not a whole number"},
        {{"--source", "10,10,59.9,0.5"}, "--source FREQ \"59.9\": out of range; allowed: 60..1600"},
        {{"--source", "10,10,1601,0.5"}, "--source FREQ \"1601\""},
        {{"--source", "10,10,440,1.01"}, "--source AMP \"1.01\": out of range; allowed: 0..1"},
        {{"--source", "10,10,440,1e999"}, "--source AMP \"1e999\": not a finite number"},
        {{"--source", "10,10,440"}, "--source \"10,10,440\": expected X,Y,FREQ,AMP"},
        {{"--listener", "96"}, "--listener \"96\": expected X,Y"},
        {{"--image", "/nonexistent-varn-dir/x.png"}, "--image \"/nonexistent-varn-dir/x.png\": cannot write the file"},
        {{"--image", ""}, "--image \"\": allowed: a file name"},
        {{"--image", "/nonexistent-varn-dir/a\nb\x1b.png"},
         "--image \"/nonexistent-varn-dir/a\\x0ab\\x1b.png\": cannot write the file"},
        // One file for two outputs, however it is spelt (the lines below
        // already name x.png for --image and x.wav for --audio).
        {{"--field", at("x.wav")}, "--audio \"" + at("x.wav") + "\": the same file as --field"},
        {{"--field", (work / "." / "x.png").string()}, "--field \"" + (work / "." / "x.png").string() + "\": the same file as --image"},
        {{"--field", (work / ".." / "out" / "x.png").string()}, ": the same file as --image"},
        {{"--video", at("x.png")}, "--video \"" + at("x.png") + "\": the same file as --image"},
        {{"--trace", at("x.wav")}, "--trace \"" + at("x.wav") + "\": the same file as --audio"},
        // The recordings.
        {{"--scale", "0"}, "--scale \"0\": out of range; allowed: a whole number 1..8"},
        {{"--scale", "9"}, "--scale \"9\": out of range; allowed: a whole number 1..8"},
        {{"--scale", "2.5"}, "--scale \"2.5\": not a whole number; allowed: a whole number 1..8"},
        {{"--frames", VARN_HEADLESS_PATH}, "--frames \"" VARN_HEADLESS_PATH "\": not a folder"},
        {{"--frames", "/nonexistent-varn-dir"}, "--frames \"/nonexistent-varn-dir\": no such folder"},
        {{"--frames", ""}, "--frames \"\": allowed: a folder name"},
        // A frame found to be another output's file only when its tick comes.
        {{"--ticks", "3", "--frames", work.string(), "--image", at("000002.png")},
         "--frames \"" + at("000002.png") + "\": the same file as --image"},
        {{"--probe", "192,5", "--trace", at("t.csv")}, "--probe X \"192\": outside the grid; allowed: a whole number 0..191"},
        {{"--probe", "5,116", "--trace", at("t.csv")}, "--probe Y \"116\": outside the grid; allowed: a whole number 0..115"},
        {{"--probe", "5,5"}, "--probe: only with --trace"},
        {{"--trace", at("t.csv"), "--probe", "5,5", "--probe", "5,5"}, "--probe \"5,5\": that cell is already a probe"},
        {{"--video", at("v.mp4"), "--ticks", "0"}, "--video: needs at least one tick"},
        // The views and the acoustic view's own outputs.
        {{"--view", "ray"}, "--view \"ray\": unknown view; allowed: heat, waves, acoustic"},
        {{"--visible-waves", "--view", "heat"}, "--visible-waves: not allowed with --view"},
        {{"--levels", at("l.f64")}, "--levels: only with --view acoustic"},
        {{"--view", "waves", "--ir", at("r.wav")}, "--ir: only with --view acoustic"},
        {{"--view", "acoustic", "--ir-seconds", "1"}, "--ir-seconds: only with --ir"},
        {{"--view", "acoustic", "--ir", at("r.wav"), "--ir-seconds", "0.01"},
         "--ir-seconds \"0.01\": out of range; allowed: 0.1..60"},
        {{"--view", "acoustic", "--scene", "clear", "--ir", at("r.wav")},
         "--ir: the scene has no sound source to emit the impulse"},
        {{"--view", "acoustic", "--no-listener", "--ir", at("r.wav")},
         "--ir: the scene has no listener to hear the impulse"},
        {{"--image", at("x.png"), "--play", "1", "--video", at("v.mp4")}, "--video: not allowed with --play"},
        {{"--image", at("x.png"), "--play", "1", "--frames", work.string()}, "--frames: not allowed with --play"},
    };
    for (const BadCase& c : cases) {
        std::vector<std::string> args = c.args;
        // The cases with --play begin with --image for a reason: --audio is itself not allowed
        // with --play, so the added outputs would bring up another error than the one expected.
        if (c.args.front() != "--image") {
            // Outputs that would be written if the line were good.
            args.insert(args.begin(), {"--image", at("x.png"), "--audio", at("x.wav")});
        }
        const RunResult r = run(args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // rfind with start 0 can match at the very beginning alone, so this asks whether the text
        // starts with the prefix. The tests below use the same form.
        EXPECT_EQ(r.err.rfind("varn-headless: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One newline in all, and the next check finds it at the end: together they say the
        // message is exactly one line. A file name with a newline in it must therefore be shown
        // escaped, as the a\x0ab case expects.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_TRUE(filesInWork().empty());
    }
}

// The bad name comes last, after two outputs that could be written. A program that created files
// as it met their names would leave a.png or a.f64 behind.
TEST_F(Headless, AnUnwritableOutputLeavesNoOtherFileBehind) {
    RunResult r = run({"--ticks", "3", "--image", at("a.png"), "--field", at("a.f64"), "--audio",
                       "/nonexistent-varn-dir/a.wav", "--json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--audio \"/nonexistent-varn-dir/a.wav\": cannot write the file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(filesInWork().empty());

    // A pipe is not replaced by a file, nor written into.
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    // With no reader at the other end, a plain open of the pipe for writing would block, and the
    // run would hang here. The program has to refuse it by its kind, and the pipe must still be a
    // pipe afterwards.
    r = run({"--ticks", "3", "--image", at("a.png"), "--audio", at("pipe")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(filesInWork(), std::vector<std::string>{"pipe"});
    EXPECT_TRUE(fs::is_fifo(work / "pipe"));
}

// ---------------------------------------------------------------------------
// All or nothing: a run that cannot write an output, or is stopped, leaves
// every named file as it was and no temporary file beside it.

struct FileState {
    std::string bytes;
    fs::perms mode;
};

// Contents and permission bits together, taken before and after a run. The permissions matter
// because putting a new file in an old one's place can change them even when the writing went
// well.
FileState stateOf(const fs::path& path) {
    return {readText(path), fs::status(path).permissions()};
}

// Looks for names that start with .varn-, in this folder and not in those below it. Tests use it
// both ways: during a run as the sign that the outputs have been reserved, and after it as proof
// that nothing was left.
bool hasTemporaryFile(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".varn-", 0) == 0) return true;
    return false;
}

// The program writes under a file size limit of 0 with SIGXFSZ ignored, so
// every write to a regular file fails as on a full disk. Its standard error
// goes through a pipe to an unlimited `cat`, or the message itself would be
// lost; pipefail hands back the program's exit code.
const std::vector<std::string> kNoSpace{
    "/bin/bash", "-c",
    "set -o pipefail; (ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\") 2>&1 >/dev/null | cat >&2"};

// Polls without reaping, so finish() still collects the exit status.
bool exitsWithinAMinute(pid_t pid) {
    // 6000 waits of 10 ms make the minute. WNOWAIT leaves the ended process to be collected, and
    // info is cleared on each pass because waitid also returns 0 when nothing has ended yet;
    // si_pid tells the two apart.
    for (int i = 0; i < 6000; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What stands in a run's way. NoSpace makes writes fail, ReadOnly is an old file without write
// permission, Private an old file closed to others whose mode must outlive its replacement,
// SharedPath a second output on the same file through a hard link, and Signal a stop in the middle
// of the run. Private is the one that succeeds.
enum class Trouble { NoSpace, ReadOnly, Private, SharedPath, Signal };

// Five outputs times nine cases, each in a freshly made folder with an old file under the output's
// name. A new output option that writes a file belongs in the list below, where it then meets all
// nine.
TEST_F(Headless, FailedOrStoppedRunsLeaveTheOldFilesAndNoTemporaryFile) {
    const std::vector<std::string> outputs{"--image", "--field", "--audio", "--trace", "--video"};
    const struct {
        Trouble trouble;
        int signal;
        fs::perms mode;  // of the existing file
        int exitCode;
        // The texts for NoSpace and ReadOnly start with the quote that closes the file name,
        // because the check below joins option, path and message into one piece.
        std::string message;  // in the one error line; empty: success, no message
    } cases[] = {
        {Trouble::NoSpace, 0, fs::perms(0644), 4, "\": cannot write the file (File too large)"},
        {Trouble::ReadOnly, 0, fs::perms(0444), 2, "\": cannot write the file (it is read-only; left as it is)"},
        {Trouble::ReadOnly, 0, fs::perms(0555), 2, "\": cannot write the file (it is read-only; left as it is)"},
        {Trouble::Private, 0, fs::perms(0600), 0, ""},
        {Trouble::Private, 0, fs::perms(0640), 0, ""},
        {Trouble::SharedPath, 0, fs::perms(0644), 2, "the same file as"},
        {Trouble::Signal, SIGINT, fs::perms(0644), 130, "stopped by SIGINT; no output file was changed"},
        {Trouble::Signal, SIGTERM, fs::perms(0644), 143, "stopped by SIGTERM; no output file was changed"},
        {Trouble::Signal, SIGHUP, fs::perms(0644), 129, "stopped by SIGHUP; no output file was changed"},
    };
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        for (const auto& c : cases) {
            SCOPED_TRACE(outputs[o] + " trouble " + std::to_string(static_cast<int>(c.trouble)) +
                         " signal " + std::to_string(c.signal));
            fs::remove_all(work);
            fs::create_directory(work);
            const fs::path keep = work / "keep";
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the mode is set and the state is read. The mode has to come second: a file at
            // 0444 could not be opened for writing.
            std::ofstream(keep, std::ios::binary) << "what an earlier run wrote\n";
            fs::permissions(keep, c.mode);
            const FileState before = stateOf(keep);

            // The tick count stands at index 1, and the signal case overwrites it there. Keep the
            // two in step when the list changes.
            std::vector<std::string> args{"--ticks", "2", outputs[o], keep.string()};
            std::vector<std::string> expectedFiles{"keep"};
            if (c.trouble == Trouble::SharedPath) {
                // The next output names the same file through a second link.
                fs::create_hard_link(keep, work / "link");
                // The next option in the list, wrapping round, so the pair differs and each output
                // takes both the first and the second place: --video is paired with --image.
                args.insert(args.end(), {outputs[(o + 1) % outputs.size()], (work / "link").string()});
                expectedFiles.push_back("link");
            }
            RunResult r;
            if (c.trouble == Trouble::Signal) {
                // A run far too long to end by itself, stopped once its
                // temporary file shows it has started.
                args[1] = "100000000000";
                const pid_t pid = start(args);
                bool started = false;
                // The signal is held back until a temporary file shows that the outputs are
                // reserved. Sent earlier, it could reach a program that has nothing to clean up,
                // and the test would pass without trying anything.
                for (int i = 0; i < 6000 && !(started = hasTemporaryFile(work)); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EXPECT_TRUE(started);
                kill(pid, c.signal);
                // A program that ignored the request would run for days.
                if (!exitsWithinAMinute(pid)) {
                    ADD_FAILURE() << "still running after the signal";
                    // SIGKILL cannot be caught, so the wait in finish() is sure to end.
                    kill(pid, SIGKILL);
                }
                r = finish(pid);
            } else {
                r = run(args, c.trouble == Trouble::NoSpace ? kNoSpace : std::vector<std::string>{});
            }

            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_EQ(filesInWork(), expectedFiles);
            const FileState after = stateOf(keep);
            // Compared as plain numbers, which a failure can print. In the Private cases the file
            // has been replaced, and a mode of 0600 must not have widened to the usual 0644 on the
            // way.
            EXPECT_EQ(static_cast<int>(after.mode), static_cast<int>(before.mode));
            if (c.message.empty()) {
                EXPECT_EQ(r.err, "");
                EXPECT_GT(after.bytes.size(), 100u);  // the new output replaced the old text
            } else {
                // A run that failed leaves the old text byte for byte, which also rules out a file
                // that was truncated first and then could not be filled.
                EXPECT_EQ(after.bytes, before.bytes);
                EXPECT_EQ(r.err.rfind("varn-headless: ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                if (c.trouble == Trouble::NoSpace || c.trouble == Trouble::ReadOnly) {
                    EXPECT_NE(r.err.find(outputs[o] + " \"" + keep.string() + c.message), std::string::npos)
                        << r.err;
                }
            }
        }
    }
}

// A file size limit as `ulimit -f` sets it, with SIGXFSZ at its default
// action: nothing on the way ignores the signal for the program, as the
// shell launcher above does. Past the limit a write must fail and be
// reported, not kill the run with its temporary file left behind.
TEST_F(Headless, AFileSizeLimitFailsTheWriteInsteadOfKillingTheRun) {
    // 32 KiB. The 300 ticks are ten seconds of sound, about 48000 x 4 bytes x 10 = 1.9 million
    // bytes, so the limit is met well before the end, while the error message, itself written to a
    // file under the limit, fits easily.
    constexpr rlim_t kLimit = 32 << 10;
    const fs::path keep = work / "keep";
    // The third case sends the sound to standard output. It too must end in the write error, and
    // with nothing of the sound in the captured output.
    const struct {
        std::string option;
        std::string path;
        std::string shown;  // the name in the message
    } cases[] = {
        {"--audio", keep.string(), keep.string()},
        {"--video", keep.string(), keep.string()},
        {"--audio", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        fs::remove_all(work);
        fs::create_directory(work);
        std::ofstream(keep, std::ios::binary) << "what an earlier run wrote\n";
        std::vector<std::string> all{VARN_HEADLESS_PATH, "--ticks", "300", "--quiet", c.option, c.path};
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outPath = (root / "capture" / "stdout").string();
        const std::string errPath = (root / "capture" / "stderr").string();
        // TMPDIR, where "-" waits for the end of the run, lies under the limit too.
        std::string tmp = "TMPDIR=" + work.string();
        // The old TMPDIR entry is left out of the copy, because with two entries of one name it is
        // open which of them a program finds.
        std::vector<char*> env{tmp.data()};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
        env.push_back(nullptr);
        // A fork by hand, since posix_spawn has no way to set a resource limit. The argument and
        // environment lists are built before it, so that the child is left with little more than
        // system calls.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Soft and hard limit alike, so the program cannot raise its own limit again.
            const rlimit limit{kLimit, kLimit};
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The codes 120 to 122 tell apart which step of the preparation failed. They are none
            // of the program's codes seen in these tests, so they show as such in the failed check
            // of the exit code.
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
            // An ignored signal stays ignored through exec, as a blocked one stays blocked. Both
            // are put back so that the program starts out with the fatal default this test is
            // about.
            signal(SIGXFSZ, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), env.data());
            _exit(122);
        }
        // The child wrote to the same two capture files that start() uses, so finish() can read
        // them.
        const RunResult r = finish(pid);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_EQ(r.err, "varn-headless: " + c.option + " \"" + c.shown +
                             "\": cannot write the file (File too large)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(filesInWork(), std::vector<std::string>{"keep"});
        EXPECT_EQ(readText(keep), "what an earlier run wrote\n");
    }
}

TEST_F(Headless, LivePlayStopsOnASignalAndLeavesTheOldFiles) {
    // ALSA's null device stands in for a sound card, so the run gets past
    // opening the device wherever the tests run.
    const fs::path config = root / "capture" / "asound.conf";
    std::ofstream(config) << "</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n";
    const fs::path keep = work / "keep.png";
    std::ofstream(keep, std::ios::binary) << "what an earlier run wrote\n";
    const FileState before = stateOf(keep);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Set in the test's own environment, which start() hands to the child, and taken out again
        // straight after: the program has its own copy by then, and later runs are not affected.
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        const pid_t pid = start({"--play", "86400", "--image", keep.string(), "--field", at("f.f64"), "--json"});
        unsetenv("ALSA_CONFIG_PATH");
        bool started = false;
        // The temporary file appears once the outputs are reserved, up to a minute from now. Only
        // then is there something for the signal handling to clean away.
        for (int i = 0; i < 6000 && !(started = hasTemporaryFile(work)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(started);
        kill(pid, signal);
        if (!exitsWithinAMinute(pid)) {
            ADD_FAILURE() << "still running after the signal";
            kill(pid, SIGKILL);
        }
        const RunResult r = finish(pid);
        // Code 3 is the program's answer when it cannot open the sound device. Without the null
        // device there is no live play to stop, so the test is skipped rather than failed.
        if (r.exitCode == 3) GTEST_SKIP() << "no ALSA null device: " << r.err;
        // 130 for SIGINT and 143 for SIGTERM, as in the run without live sound. The JSON summary
        // belongs to a completed run, hence the empty standard output below.
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(filesInWork(), std::vector<std::string>{"keep.png"});
        EXPECT_EQ(stateOf(keep).bytes, before.bytes);
    }
}

TEST_F(Headless, UnwritableStandardOutputIsAWriteFailure) {
    const fs::path keep = work / "keep.png";
    std::ofstream(keep, std::ios::binary) << "what an earlier run wrote\n";
    const FileState before = stateOf(keep);
    // Writes to /dev/full fail with "no space left". The first line also has a picture to write,
    // and the old one must survive: files are put in place only if standard output could be
    // written as well. The second shows that a lost help text counts as a failure too.
    for (const auto& args : {std::vector<std::string>{"--ticks", "2", "--json", "--image", keep.string()},
                             std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = run(args, {}, "/dev/full");
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.err, "varn-headless: standard output: cannot write (No space left on device)\n");
        EXPECT_EQ(filesInWork(), std::vector<std::string>{"keep.png"});
        EXPECT_EQ(stateOf(keep).bytes, before.bytes);
    }
}

TEST_F(Headless, AnyNameTheFileSystemTakesCanBeWritten) {
    // At 255 characters there is no room for a longer name, so a temporary name cannot be the
    // target's with something added. The case of 254 replaces an existing file, where a single
    // added character would still fit and two would not.
    const std::string longest(255, 'n');  // the longest name ext4, tmpfs and most others take
    std::ofstream(work / "old", std::ios::binary) << "what an earlier run wrote\n";
    fs::rename(work / "old", work / std::string(254, 'o'));
    const struct {
        std::string name;
        bool existing;
    } cases[] = {{longest, false},
                 {std::string(254, 'o'), true},
                 {"line\nbreak \x1b[1m.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        const RunResult r = run({"--ticks", "1", "--image", at(c.name)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(hasTemporaryFile(work));
        // The names have no extension to tell the format by, or carry control characters, and the
        // picture must read back all the same.
        const QImage image(QString::fromStdString(at(c.name)));
        EXPECT_EQ(image.size(), QSize(192, 116)) << (c.existing ? "replacing" : "new");
    }
}

TEST_F(Headless, HelpPrintsTheUsageAndSucceeds) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: varn-headless [--scene clear|open|room|corridor|demo]", 0), 0u);
    EXPECT_EQ(r.err, "");
}

// A reader that has read all it wanted and gone (`--help | head -1`) is no
// failure of the help or the version: the pipe is closed before the program
// writes, so every run meets it.
TEST_F(Headless, HelpAndVersionEndQuietlyWhenTheReaderHasGone) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        int ends[2];
        // With its only reader closed before the program starts, the first write meets a broken
        // pipe, which by default kills with SIGPIPE; finish() would report that as 141. Exit code
        // 0 and an empty error text rule out both that and a reported write error.
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        const std::string errPath = (root / "capture" / "stderr").string();
        std::vector<std::string> all{VARN_HEADLESS_PATH, option};
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        // Standard output went into the pipe and not to the capture file, so there is nothing to
        // read back.
        const RunResult r = finish(pid, false);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
    }
}

// --load - and --load /dev/stdin read the scene from a pipe, as from a file.
TEST_F(Headless, LoadReadsTheSceneFromStandardInput) {
    const std::string scene = std::string(VARN_SCENES_DIR) + "/room.varn.json";
    const std::vector<std::string> common{"--ticks", "3", "--json"};
    std::vector<std::string> fromFile = common;
    fromFile.insert(fromFile.end(), {"--load", scene});
    // The same scene by its file name is the standard for both piped runs. The summaries are
    // compared as whole texts, so the summary may not depend on how the scene was named.
    const RunResult expected = run(fromFile);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    // Here $0 is the program and $@ its arguments. The pipe takes the place of the /dev/null that
    // start() gives as standard input, and the shell returns the status of the last command in the
    // pipe, which is the program's.
    const auto piped = [&](const std::string& input) {
        return std::vector<std::string>{"/bin/bash", "-c", "cat " + input + " | \"$0\" \"$@\""};
    };
    for (const std::string name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--load", name});
        const RunResult r = run(args, piped("'" + scene + "'"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected.out);

        // What is not a scene is refused as a file's text is.
        const RunResult bad = run(args, piped("/dev/null"));
        // An empty input is a bad scene and not a failed read: code 2, with the name shown as it
        // was given, and no summary.
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.err.rfind("varn-headless: --load \"" + name + "\": ", 0), 0u) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
}

TEST_F(Headless, VersionAndShortHelpNeedNothingElse) {
    // --version stands before the unknown option and wins. The options are judged from left to
    // right, as the -h cases of the parser test below show from the other side.
    const RunResult version = run({"--version", "--bogus"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind(std::string("varn-headless ") + kVersion + "\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("MIT"), std::string::npos);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(run({"-h"}).out, run({"--help"}).out);
}

// "--name=value" is "--name value", and is judged by the same rules.
TEST(HeadlessOptions, AValueMayFollowAnEqualsSign) {
    using headless::parseOptions;
    using Status = headless::ParseResult::Status;
    // An attached value is taken as it is, even when it starts with two dashes or holds a space.
    // As a separate word such a value reads as the next option: "--ticks --json" is a missing
    // value in the list of bad lines.
    const auto attached = parseOptions({"--ticks=5", "--scene=room", "--image=--odd name.png",
                                        "--source=1,2,440,0.5", "--temperature=-3.5"});
    ASSERT_EQ(attached.status, Status::Run) << attached.error;
    EXPECT_EQ(attached.options.ticks, 5);
    EXPECT_EQ(attached.options.scene, headless::SceneChoice::Room);
    EXPECT_EQ(attached.options.imagePath, "--odd name.png");
    ASSERT_EQ(attached.options.edits.size(), 1u);
    EXPECT_EQ(attached.options.edits[0].frequency, 440.0);
    EXPECT_EQ(attached.options.temperatureC, -3.5);
    EXPECT_TRUE(attached.options.temperatureGiven);

    // Every line here must fail, and the error must begin with the given text; what follows it,
    // such as the allowed range, is left open.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } bad[] = {
        {{"--ticks="}, "--ticks \"\": not a whole number"},
        {{"--image="}, "--image \"\": allowed: a file name"},
        {{"--mute=yes"}, "--mute: takes no value; found \"--mute=yes\""},
        {{"--ticks=1", "--play=2"}, "--ticks: not allowed with --play"},
        {{"--play=2", "--audio=a.wav"}, "--audio: not allowed with --play"},
        {{"--load=x.varn.json", "--scene=demo"}, "--load: not allowed with --scene"},
        {{"--tick=5"}, "unknown option \"--tick=5\""},
        {{"--image", "-", "--audio=-"}, "--audio \"-\": standard output is already taken by --image"},
        {{"--json", "--save", "-"}, "--save \"-\": standard output is already taken by --json"},
        // The options end at "--", and the program takes nothing else.
        {{"--ticks=1", "--", "x.png"}, "unexpected argument \"x.png\" after \"--\""},
        {{"--", "--help"}, "unexpected argument \"--help\" after \"--\""},
        {{"--", "--"}, "unexpected argument \"--\" after \"--\""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = parseOptions(c.args);
        EXPECT_EQ(r.status, Status::Error);
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
    // The first thing that settles the outcome ends the reading: a bad value before -h is an
    // error, while a good option before it does not keep the help from being shown.
    EXPECT_EQ(parseOptions({"--ticks=x", "-h"}).status, Status::Error);
    EXPECT_EQ(parseOptions({"--quiet", "-h"}).status, Status::Help);
    EXPECT_EQ(parseOptions({"--version"}).status, Status::Version);
    // A closing "--" with nothing after it is accepted, and the options before it hold.
    const auto ended = parseOptions({"--ticks", "7", "--"});
    EXPECT_EQ(ended.status, Status::Run) << ended.error;
    EXPECT_EQ(ended.options.ticks, 7);
}

// "-" sends an output to standard output, the same bytes the file would get.
TEST_F(Headless, ADashSendsThatOutputToStandardOutput) {
    // Two runs per option, one to a file and one to "-", must give the same bytes. The runs are 40
    // ticks of the same scene, and the comparison holds only because a run gives the same result
    // each time.
    for (const std::string option : {"--image", "--field", "--audio", "--save"}) {
        SCOPED_TRACE(option);
        const std::vector<std::string> common{"--scene", "demo", "--ticks", "40"};
        std::vector<std::string> toFile = common;
        toFile.insert(toFile.end(), {option, at("file")});
        ASSERT_EQ(run(toFile).exitCode, 0);
        std::vector<std::string> toStdout = common;
        // With another output beside it, written to its file as usual.
        const std::string other = option == "--image" ? "--field" : "--image";
        toStdout.insert(toStdout.end(), {option, "-", other, at("beside")});
        const RunResult r = run(toStdout);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string expected = readText(work / "file");
        EXPECT_GT(expected.size(), 100u);
        // EXPECT_TRUE on the comparison and not EXPECT_EQ, which would print both binary contents
        // in full on a failure. The larger files in these tests are compared in this way.
        EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(filesInWork(), (std::vector<std::string>{"beside", "file"}));
        EXPECT_FALSE(hasTemporaryFile(work));
        fs::remove_all(work);
        fs::create_directory(work);
    }

    // A standard output that cannot take it fails the run as a write, and
    // the other outputs are not put in place.
    const RunResult full = run({"--ticks", "2", "--audio", "-", "--image", at("kept.png")}, {}, "/dev/full");
    EXPECT_EQ(full.exitCode, 4);
    EXPECT_EQ(full.err, "varn-headless: standard output: cannot write (No space left on device)\n");
    EXPECT_TRUE(filesInWork().empty());
}

// A name of the very file that standard output is goes there as "-" does,
// under the same rules: /dev/stdout, and the file the shell redirected it to.
TEST_F(Headless, ANameOfStandardOutputIsTheDash) {
    ASSERT_EQ(run({"--ticks", "40", "--audio", at("file.wav")}).exitCode, 0);
    const std::string expected = readText(work / "file.wav");
    ASSERT_GT(expected.size(), 1000u);
    const std::string redirected = (root / "capture" / "out.wav").string();
    // Three names for one file: two that lead to standard output by way of the system, and the
    // plain path to which start() has redirected it. The last can be recognised only by comparing
    // the files themselves and not the names.
    for (const std::string& name : {std::string("/dev/stdout"), std::string("/proc/self/fd/1"), redirected}) {
        SCOPED_TRACE(name);
        const RunResult r = run({"--ticks", "40", "--audio", name}, {}, redirected);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The output must have gone into the open stream. Had the program put a new file in the
        // place of the old one, the path would hold it too, but it would pass through a temporary
        // file, for which the folder is checked below.
        EXPECT_TRUE(readText(redirected) == expected);
        EXPECT_EQ(filesInWork(), std::vector<std::string>{"file.wav"});
        EXPECT_FALSE(hasTemporaryFile(root / "capture"));

        // The summary, or a second output, would be lost in it.
        const struct {
            std::vector<std::string> args;
            std::string error;
        } refused[] = {
            {{"--json", "--image", name}, "--image \"" + name + "\": standard output is already taken by --json"},
            {{"--image", "-", "--audio", name},
             "--audio \"" + name + "\": standard output is already taken by --image"},
        };
        for (const auto& c : refused) {
            std::vector<std::string> args{"--ticks", "1"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunResult no = run(args, {}, redirected);
            EXPECT_EQ(no.exitCode, 2);
            EXPECT_EQ(no.err, "varn-headless: " + c.error + "; one output at most goes to standard output\n");
            // start() truncates this file when it opens it for the child, so empty means that the
            // refused run wrote nothing, and not that the earlier sound was kept.
            EXPECT_EQ(readText(redirected), "");
        }
    }
}

// The progress bar: on a terminal, for a run past a second; never in a pipe.
// The pseudo-terminal a progress test runs on (HeadlessProgress below).
struct Terminal {
    // 0 leaves the width that the new pseudo-terminal has.
    unsigned short columns = 0;
    // Empty passes on the TERM of the test's own environment, if it has one.
    std::string term;
    // 0 means no resize and no second wait.
    unsigned short resizeTo = 0;
};

class HeadlessProgress : public Headless {
protected:
    // Marks in what stderrOfStoppedRun returns where the terminal was resized.
    static constexpr const char* kResized = "<resized>";

    // Starts a run far too long to end by itself, with its standard error on
    // a pseudo-terminal (or a file), lets it tick for two seconds after it
    // has reserved its output (longer where a bar is due, until three
    // redraws of it have arrived, within a minute), stops it with SIGINT and
    // returns what it wrote there.
    //
    // On a terminal, `columns` wide when given, with TERM set to `term` when
    // given; `resizeTo` columns, when given, once three lines have arrived,
    // told with SIGWINCH as the terminal would, and three more awaited.
    std::string stderrOfStoppedRun(bool terminal, const std::vector<std::string>& extra,
                                   const Terminal& shape = {}) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. The
        // child does not take it as one either, so a change of size sends nobody a signal, and
        // SIGWINCH has to be sent by hand further down.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        const auto setColumns = [&](unsigned short columns) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = columns;
            EXPECT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
        };
        if (shape.columns != 0) setColumns(shape.columns);
        // A copy of the environment, with its own TERM left out when another is asked for, so that
        // the name occurs once. The strings must be complete before pointers to them are taken.
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (shape.term.empty() || std::strncmp(*e, "TERM=", 5) != 0) environment.emplace_back(*e);
        if (!shape.term.empty()) environment.push_back("TERM=" + shape.term);
        std::vector<char*> env;
        for (std::string& e : environment) env.push_back(e.data());
        env.push_back(nullptr);
        // ptsname returns a buffer of its own that a later call may overwrite, so the name is
        // copied.
        const std::string slave = ptsname(master);
        const std::string errFile = (root / "capture" / "stderr").string();
        std::vector<std::string> all{VARN_HEADLESS_PATH, "--ticks", "100000000000", "--image", at("x.png")};
        all.insert(all.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Standard error goes to the terminal end of the pair, or for the comparison to an
        // ordinary file, which then has to be created and emptied. Standard output is discarded,
        // so what comes back is the error stream alone.
        posix_spawn_file_actions_addopen(&actions, 2, terminal ? slave.c_str() : errFile.c_str(),
                                         O_RDWR | O_NOCTTY | (terminal ? 0 : O_CREAT | O_TRUNC), 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        // All that has arrived from the terminal so far, with the resize mark placed among it.
        std::string seen;
        // Takes what is there without waiting. The loop ends when nothing is ready, and also after
        // the child has gone, when the read fails.
        const auto readAvailable = [&] {
            char buffer[4096];
            pollfd p{master, POLLIN, 0};
            while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                seen.append(buffer, static_cast<std::size_t>(n));
            }
        };
        // Waits for a condition, at most 3000 x 20 ms, a minute. It reads on every pass, because a
        // terminal's buffer is small: left unread it would fill up, and the program would be held
        // in its own write.
        const auto pause = [&](auto done) {
            for (int i = 0; i < 3000 && !done(); ++i) {
                readAvailable();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        pause([&] { return hasTemporaryFile(work); });
        const auto ticking = std::chrono::steady_clock::now();
        pause([&] { return std::chrono::steady_clock::now() - ticking > std::chrono::seconds(2); });
        const bool quiet = std::find(extra.begin(), extra.end(), "--quiet") != extra.end();
        // Each redraw begins with a carriage return, so three of them mean three drawn lines.
        // Where no bar is due the wait would last the full minute for nothing, hence the two
        // conditions.
        if (terminal && !quiet) pause([&] { return std::count(seen.begin(), seen.end(), '\r') >= 3; });
        if (shape.resizeTo != 0) {
            // New width first, then the mark, then the signal, so that the program finds the new
            // width when it asks. Lines already in the terminal's buffer but not yet read end up
            // behind the mark, which is why the test allows for a few old ones there.
            setColumns(shape.resizeTo);
            seen += kResized;
            kill(pid, SIGWINCH);
            const auto before = std::count(seen.begin(), seen.end(), '\r');
            pause([&] { return std::count(seen.begin(), seen.end(), '\r') >= before + 3; });
        }
        kill(pid, SIGINT);
        int status = 0;
        // Only after the process has ended is its last message sure to be in the buffer, so the
        // final read comes after this wait.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
        readAvailable();
        close(master);
        return terminal ? seen : readText(errFile);
    }
};

// Three runs: a terminal where the bar is due, a terminal with --quiet, and a file. The last two
// must give the closing message and nothing before it.
TEST_F(HeadlessProgress, ShowsTicksRateAndTimeLeftOnATerminalOnly) {
    const std::string stopped = "varn-headless: stopped by SIGINT; no output file was changed";
    // Past the first second it is redrawn in place, and cleared before the
    // last message so that starts on a clean line.
    const std::string shown = stderrOfStoppedRun(true, {});
    EXPECT_NE(shown.find("/100000000000 ticks "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" ticks/s "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left\x1b[K"), std::string::npos) << shown;
    EXPECT_GE(std::count(shown.begin(), shown.end(), '\r'), 3) << shown;
    // A carriage return and the sequence that clears to the end of the line stand right before the
    // message. Without them the tail of a longer bar would remain behind it.
    EXPECT_NE(shown.find("\r\x1b[K" + stopped), std::string::npos) << shown;

    // Quiet on request, or when standard error is not a terminal.
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        const std::string none = stderrOfStoppedRun(
            terminal, terminal ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{});
        EXPECT_EQ(none.rfind(stopped, 0), 0u) << none;  // the first and only thing written
        EXPECT_EQ(none.find("ticks"), std::string::npos) << none;
    }
}

// Each line as drawn, between carriage returns, with the clearing sequence
// taken off its end.
std::vector<std::string> drawnLines(const std::string& shown) {
    // Text before the first carriage return is not a drawn line and is left out. The erase takes
    // the clearing sequence and all that follows it: "\r 25%\x1b[K" gives " 25%", while the
    // closing "\r\x1b[K" with its message gives an empty line. The message is therefore looked for
    // in the whole text and not in these lines.
    std::vector<std::string> lines;
    std::size_t from = 0;
    while ((from = shown.find('\r', from)) != std::string::npos) {
        ++from;
        std::size_t to = shown.find('\r', from);
        std::string line = shown.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (const auto clear = line.find("\x1b[K"); clear != std::string::npos) line.erase(clear);
        lines.push_back(line);
    }
    return lines;
}

// On a narrow terminal every line fits, so none wraps and leaves a row of
// itself behind; a resize is drawn at the new width; a dumb terminal gets
// no escape sequence at all.
TEST_F(HeadlessProgress, FitsTheTerminalsWidthFollowsItsResizesAndKnowsADumbOne) {
    const std::string stopped = "varn-headless: stopped by SIGINT; no output file was changed";
    for (const std::string term : {"xterm", "dumb"}) {
        SCOPED_TRACE(term);
        // A width of 40 at first and 100 after the resize. The longest lines allowed are 39 and
        // 99, one column short of the edge.
        const std::string shown = stderrOfStoppedRun(true, {}, {40, term, 100});
        const auto resize = shown.find(kResized);
        ASSERT_NE(resize, std::string::npos) << shown;
        // Cut at the mark: what was drawn at the old width, and what came after the change.
        const std::vector<std::string> narrow = drawnLines(shown.substr(0, resize));
        const std::vector<std::string> wide = drawnLines(shown.substr(resize));
        ASSERT_GE(narrow.size(), 3u) << shown;
        ASSERT_GE(wide.size(), 3u) << shown;
        for (const std::string& line : narrow) {
            if (line.find(stopped) != std::string::npos) continue;
            EXPECT_LE(line.size(), 39u) << line;
            EXPECT_NE(line.find('%'), std::string::npos) << line;
        }
        // No newline before the resize: the lines are drawn over one another and none moves the
        // terminal on.
        EXPECT_EQ(std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(resize), '\n'), 0)
            << shown;
        // Past the resize (a line or two already on their way aside) the
        // bar itself fits again.
        std::vector<std::string> bars;
        for (const std::string& line : wide) {
            EXPECT_LE(line.size(), 99u) << line;
            // At 100 columns there is room for the graphic bar, which opens with a bracket; at 40
            // there is not. Lines that start with one were therefore drawn at the new width, and
            // two of them show that the new width is kept.
            if (line.rfind("[", 0) == 0) bars.push_back(line);
        }
        EXPECT_GE(bars.size(), 2u) << shown;
        EXPECT_NE(shown.find(stopped), std::string::npos) << shown;
        // An equality of two truths, so it tests both ways: the dumb terminal may have no escape
        // character, and xterm must have at least one.
        EXPECT_EQ(shown.find('\x1b') == std::string::npos, term == "dumb") << shown;
    }
}

TEST(ProgressBarLine, FitsTheTerminalAndCountsDown) {
    using headless::ProgressBar;
    // 2500 ticks in 2 seconds are 1250 a second, and the 7500 still to go take 6 seconds at that
    // rate. A quarter done fills 10 of the bar's 40 places. The line is 90 characters long and
    // fits into 100.
    const std::string wide = ProgressBar::line(2500, 10000, std::chrono::seconds(2), 100);
    EXPECT_EQ(wide, "[##########------------------------------]  25%  2500/10000 ticks  1250 ticks/s  0:06 left");
    // The last argument is the room for the line. Without the bar it has 47 characters and fits
    // into 50; the next ones show what goes as the room shrinks: 33 characters for 39, 15 for 20,
    // 4 for 10, and at 2 the percentage itself is cut.
    const std::string narrow = ProgressBar::line(2500, 10000, std::chrono::seconds(2), 50);
    EXPECT_EQ(narrow, " 25%  2500/10000 ticks  1250 ticks/s  0:06 left");
    // One tick a second leaves 99999999 seconds, which is 27777 hours, 46 minutes and 39 seconds:
    // the hours are not turned into days.
    EXPECT_EQ(ProgressBar::line(1, 100000000, std::chrono::seconds(1), 60),
              "  0%  1/100000000 ticks  1 ticks/s  27777:46:39 left");
    // Narrower: the rate goes, then the counts, then the time left.
    EXPECT_EQ(ProgressBar::line(2500, 10000, std::chrono::seconds(2), 39), " 25%  2500/10000 ticks  0:06 left");
    EXPECT_EQ(ProgressBar::line(2500, 10000, std::chrono::seconds(2), 20), " 25%  0:06 left");
    EXPECT_EQ(ProgressBar::line(2500, 10000, std::chrono::seconds(2), 10), " 25%");
    EXPECT_EQ(ProgressBar::line(2500, 10000, std::chrono::seconds(2), 2), " 2");
    // With no time passed there is no rate to divide by, so the rate and the time left are dropped
    // although the time would fit.
    EXPECT_EQ(ProgressBar::line(2500, 10000, std::chrono::seconds(0), 20), " 25%");
}

// Without options the run starts where the window's sliders start, to the
// bit as the help text writes them, and an atmosphere option allows what its
// slider reaches.
TEST(HeadlessOptions, DefaultsAndRangesAreTheSlidersOwn) {
    const headless::ParseResult parsed = headless::parseOptions({});
    ASSERT_EQ(parsed.status, headless::ParseResult::Status::Run);
    // Compared as bit patterns, so a default reached by arithmetic, such as a slider step times a
    // factor that lands one bit off 17.8, would be noticed.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    EXPECT_EQ(bits(parsed.options.temperatureC), bits(17.8));
    EXPECT_EQ(bits(parsed.options.humidity), bits(0.7));
    EXPECT_EQ(bits(parsed.options.speedBoost), bits(3.6));
    EXPECT_EQ(bits(parsed.options.volume), bits(0.92));

    // The ranges are read from the error for a missing value, which prints them without any value
    // having to be tried.
    const std::pair<const char*, const char*> missing[] = {
        {"--temperature", "--temperature: missing value; allowed: -20..50"},
        {"--humidity", "--humidity: missing value; allowed: 0..1"},
        {"--boost", "--boost: missing value; allowed: 0..30"},
        {"--volume", "--volume: missing value; allowed: 0..1"},
    };
    for (const auto& [option, error] : missing) {
        const headless::ParseResult r = headless::parseOptions({option});
        EXPECT_EQ(r.status, headless::ParseResult::Status::Error);
        EXPECT_EQ(r.error, error);
    }
}

// ---------------------------------------------------------------------------
// The picture.

struct Probe {
    // In picture pixels, which are the grid's cells at the default scale.
    int x;
    int y;
    // Red, green and blue in the lower three bytes; the top byte is not compared.
    QRgb colour;
};

void expectProbes(const QImage& image, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
        // pixel() returns the colour with an opaque alpha of 0xFF in its top byte, while the
        // constants below leave that byte at 0. Both sides are masked to the 24 bits of colour.
        EXPECT_EQ(image.pixel(p.x, p.y) & 0xFFFFFFu, p.colour & 0xFFFFFFu)
            << "at (" << p.x << ", " << p.y << ") got " << std::hex << image.pixel(p.x, p.y);
    }
}

constexpr QRgb kConcrete = 0x646C7E;  // red 100, green 108, blue 126
constexpr QRgb kGlass = 0x5AAADC;
constexpr QRgb kWood = 0x82603E;
constexpr QRgb kSilentAir = 0x22140A;  // 34, 20, 10

TEST_F(Headless, PictureShowsTheWallsOfThePresets) {
    ASSERT_EQ(run({"--scene", "room", "--ticks", "3", "--image", at("room.png")}).exitCode, 0);
    ASSERT_EQ(run({"--scene", "corridor", "--ticks", "3", "--image", at("corridor.png")}).exitCode, 0);
    EXPECT_EQ(filesInWork(), (std::vector<std::string>{"corridor.png", "room.png"}));

    const QImage room(QString::fromStdString(at("room.png")));
    ASSERT_FALSE(room.isNull());
    EXPECT_EQ(room.width(), 192);
    EXPECT_EQ(room.height(), 116);
    EXPECT_FALSE(room.hasAlphaChannel());
    // Pairs on either side of an edge. The room's outer wall is four cells thick: (3, 3) is wall
    // and (4, 4) is air, and 188 = 192 - 4 and 112 = 116 - 4 are wall on the far sides. The wooden
    // block reaches from column 88 to 104, so 87 and 105 are air.
    expectProbes(room, {{0, 0, kConcrete}, {3, 3, kConcrete}, {188, 112, kConcrete},
                        {191, 115, kConcrete}, {88, 56, kWood}, {104, 60, kWood},
                        {4, 4, kSilentAir}, {87, 58, kSilentAir}, {105, 58, kSilentAir}});

    const QImage corridor(QString::fromStdString(at("corridor.png")));
    ASSERT_FALSE(corridor.isNull());
    expectProbes(corridor, {{94, 14, kGlass}, {98, 94, kGlass}, {94, 23, kSilentAir},
                            {93, 14, kSilentAir}, {8, 50, kConcrete}, {9, 50, kSilentAir}});
}

TEST_F(Headless, EditsApplyInCommandLineOrderAndEitherCornerOrder) {
    // The order shows in the cells touched twice: (12, 27) is walled and then erased, and so is
    // (160, 100). Erasing first would leave both as wall. The material is given by name, in
    // capitals and by number, and all three forms must be understood.
    const RunResult r = run({"--scene", "clear", "--ticks", "1",
                             "--wall", "20,30,10,25,glass,0.5",   // corners swapped
                             "--erase", "12,27,12,27",
                             "--wall", "150,100,150,100,WOOD,1",
                             "--wall", "160,100,160,100,0,1", "--erase", "160,100,160,100",
                             "--image", at("edits.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage image(QString::fromStdString(at("edits.png")));
    // The swapped corners must cover columns 10..20 and rows 25..30 with both ends included: the
    // four corners are glass, and the cells just outside, at column 9, column 21 and row 31, are
    // air.
    expectProbes(image, {{10, 25, kGlass}, {20, 30, kGlass}, {20, 25, kGlass}, {10, 30, kGlass},
                         {12, 27, kSilentAir}, {9, 25, kSilentAir}, {21, 30, kSilentAir},
                         {15, 31, kSilentAir}, {150, 100, kWood}, {160, 100, kSilentAir}});
}

TEST_F(Headless, PictureBeforeTheFirstTickIsBlack) {
    // No tick has drawn anything yet, and the file is written all the same, at full size. Silent
    // air is a dark colour of its own and not black, so this picture differs from that of a quiet
    // scene.
    ASSERT_EQ(run({"--ticks", "0", "--image", at("zero.png")}).exitCode, 0);
    const QImage image(QString::fromStdString(at("zero.png")));
    ASSERT_EQ(image.size(), QSize(192, 116));
    for (int y = 0; y < 116; ++y)
        for (int x = 0; x < 192; ++x) ASSERT_EQ(image.pixel(x, y) & 0xFFFFFFu, 0u);
}

TEST_F(Headless, PictureAndFieldMatchTheCoreRunBitForBit) {
    // The same settings as on the command line below, down to the key. Any difference between the
    // two would show up as differing cells and not as a bad option.
    TickInputs inputs;
    inputs.temperatureC = 25;
    inputs.humidity = 0.4;
    inputs.speedBoost = 10;
    inputs.keys.up = true;
    const Reference ref(loadOpenScene, 20, inputs);

    const RunResult r = run({"--scene", "open", "--ticks", "20", "--temperature", "25",
                             "--humidity", "0.4", "--boost", "10", "--keys", "w",
                             "--image", at("open.png"), "--field", at("open.f64")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");

    const std::string bytes = readText(work / "open.f64");
    // 192 x 116 = 22272 cells of 8 bytes each, with no header.
    ASSERT_EQ(bytes.size(), 22272u * 8u);
    int differing = 0;
    for (int i = 0; i < kCellCount; ++i) {
        std::uint64_t bits = 0;
        // Built from the last byte down to the first, so the file is read as little-endian
        // whatever machine the test runs on. The bits are compared instead of the numbers, which
        // also tells 0.0 from -0.0.
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i) * 8 + b]);
        if (bits != std::bit_cast<std::uint64_t>(ref.lab->field.current[i])) ++differing;
    }
    EXPECT_EQ(differing, 0);
    // The 440 Hz source lights the field, so this compares real waves.
    EXPECT_GT(std::count_if(ref.lab->field.current.begin(), ref.lab->field.current.end(),
                            [](double p) { return std::fabs(p) > 1e-3; }),
              100);

    const QImage image(QString::fromStdString(at("open.png")));
    ASSERT_EQ(image.size(), QSize(192, 116));
    int mismatched = 0;
    // Differences are counted and reported once; a check in the loop could print 22272 failures.
    for (int y = 0; y < 116; ++y)
        for (int x = 0; x < 192; ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != ref.session->picture.pixels[cellIndex(x, y)]) ++mismatched;
    EXPECT_EQ(mismatched, 0);
}

TEST_F(Headless, VisibleWavesPictureMatchesTheCoreRunAndIsListedInTheHelp) {
    const Reference ref(loadDemoScene, 40, TickInputs{}, ViewKind::VisibleWaves);
    const RunResult r = run({"--scene", "demo", "--visible-waves", "--ticks", "40", "--image",
                             at("waves.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage image(QString::fromStdString(at("waves.png")));
    ASSERT_EQ(image.size(), QSize(192, 116));
    int mismatched = 0;
    for (int y = 0; y < 116; ++y)
        for (int x = 0; x < 192; ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != ref.session->picture.pixels[cellIndex(x, y)]) ++mismatched;
    EXPECT_EQ(mismatched, 0);
    // Not the ordinary picture: the view's rings light far more of the field.
    const Reference plain(loadDemoScene, 40, TickInputs{});
    EXPECT_NE(plain.session->picture.pixels, ref.session->picture.pixels);

    EXPECT_NE(run({"--help"}).out.find("  --visible-waves "), std::string::npos);
}

// Every output of the acoustic view is the core run's, and the impulse
// response starts at the emission: the direct sound arrives after the
// distance over the speed of sound, not after a filter's delay.
TEST_F(Headless, AcousticViewOutputsMatchTheCoreRun) {
    const Reference ref(loadDemoScene, 12, TickInputs{}, ViewKind::AcousticLevel);
    // All the outputs of this view in a single run, so it is also shown that none of them disturbs
    // the others. The impulse response does not alter the level map, which is still that of the 12
    // ticks.
    const RunResult r = run({"--scene", "demo", "--view", "acoustic", "--ticks", "12", "--image",
                             at("a.png"), "--field", at("p.f64"), "--levels", at("l.f64"), "--trace",
                             at("t.csv"), "--probe", "40,58", "--ir", at("ir.wav"), "--ir-seconds",
                             "0.2", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const QImage image(QString::fromStdString(at("a.png")));
    ASSERT_EQ(image.size(), QSize(192, 116));
    int mismatched = 0;
    for (int y = 0; y < 116; ++y)
        for (int x = 0; x < 192; ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != ref.session->picture.pixels[cellIndex(x, y)]) ++mismatched;
    EXPECT_EQ(mismatched, 0);

    std::vector<double> map;
    for (const auto& [file, fill] :
         {std::pair{"p.f64", &acousticPressureMap}, std::pair{"l.f64", &acousticLevelMap}}) {
        SCOPED_TRACE(file);
        // Both maps are filled into the same vector in turn by the functions under test, and each
        // is then compared with its file value by value.
        fill(ref.lab->acoustic, map);
        const std::string bytes = readText(work / file);
        ASSERT_EQ(bytes.size(), 22272u * 8u);
        int differing = 0;
        for (int i = 0; i < kCellCount; ++i) {
            double value = 0;
            std::memcpy(&value, bytes.data() + static_cast<std::size_t>(i) * 8, 8);
            if (value != map[static_cast<std::size_t>(i)]) ++differing;
        }
        EXPECT_EQ(differing, 0);
    }
    // In this view a probe's column is named after the level, and it is the last column of the
    // header.
    EXPECT_NE(readText(work / "t.csv").find(",level_40_58\n"), std::string::npos);
    for (const char* key : {"\"view\": \"acoustic\"", "\"cellSize\": 0.044", "\"stepRate\": 12000",
                            "\"listenerLevel\": ", "\"band\": 125", "\"T30reason\": "})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;

    SF_INFO info{};
    SNDFILE* file = sf_open(at("ir.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    // 0.2 seconds at 48000 frames a second.
    EXPECT_EQ(info.frames, 9600);
    std::vector<float> ir(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, ir.data(), info.frames);
    sf_close(file);
    EXPECT_TRUE(std::all_of(ir.begin(), ir.end(), [](float v) { return std::isfinite(v); }));

    // In open air the direct sound of a volume impulse is a crest at the
    // distance over the speed of sound, here 58 cells to the nearer ear.
    ASSERT_EQ(run({"--scene", "clear", "--view", "acoustic", "--source", "40,58,440,1", "--listener",
                   "100,58", "--ticks", "1", "--ir", at("open.wav"), "--ir-seconds", "0.1"})
                  .exitCode,
              0);
    file = sf_open(at("open.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ir.assign(static_cast<std::size_t>(info.frames) * 2, 0.0f);
    sf_readf_float(file, ir.data(), info.frames);
    sf_close(file);
    // The first crest: the grid's dispersion leaves a ringing tail behind
    // it that may rise higher.
    float loudest = 0.0f;
    for (float v : ir) loudest = std::max(loudest, std::fabs(v));
    // Works on the left channel, every second value. The first loop skips what lies under a
    // quarter of the loudest value, the second climbs for as long as the next frame is higher, and
    // so stops on the first crest. Both keep one frame short of the end, so a silent response does
    // not run past it.
    std::size_t crest = 0;
    while (crest + 1 < ir.size() / 2 && ir[2 * crest] < 0.25f * loudest) ++crest;
    while (crest + 1 < ir.size() / 2 && ir[2 * crest + 2] > ir[2 * crest]) ++crest;
    // With the cell size of 0.044 m that the summary prints, 58 cells are 2.552 m, roughly 7.5 ms
    // of travel. The tolerance of 0.0005 s is 24 frames, so an added filter delay of a millisecond
    // would fail. The temperature and humidity are the defaults of a run without options.
    const double arrival = 58 * kAcousticCellSize / speedOfSound(17.8, 0.7);
    EXPECT_NEAR(static_cast<double>(crest) / 48000.0, arrival, 0.0005);
}

// ---------------------------------------------------------------------------
// The sound.

struct Wav {
    // Filled in by the library on opening. It stays at zero when the file cannot be read.
    SF_INFO info{};
    std::vector<std::int16_t> samples;  // interleaved
};

Wav readWav(const std::string& path) {
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return wav;
    }
    // Two samples per frame: the file must be stereo, or the buffer would not match what the
    // library writes into it.
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames) * 2);
    sf_readf_short(file, wav.samples.data(), wav.info.frames);
    sf_close(file);
    return wav;
}

// Amplitude of the `hz` component of one channel over samples [from, from + n).
double toneAmplitude(const std::vector<std::int16_t>& interleaved, int channel, std::size_t from,
                     std::size_t n, double hz) {
    // The Goertzel algorithm: a filter tuned to one frequency runs over the samples, and its last
    // two states give the strength of that component without a whole spectrum. The span must hold
    // whole periods of the tone, or its neighbours leak in. The result is in units of the 16-bit
    // samples, so a full-scale sine comes out near 32767.
    const double w = 2.0 * M_PI * hz / 48000.0;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double s0 = interleaved[2 * (from + k) + channel] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Rounding can push a power close to zero slightly below it, and the root of that would be no
    // number, hence the lower bound. A sine of amplitude A sums to A times n / 2, so 2 / n brings
    // back A.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

TEST_F(Headless, SoundFileIsStereo16BitAt48kHzWithWholeBlocksPerTick) {
    // A tick needs 48000 / 30 = 1600 frames, and the sound comes in whole blocks, so the total is
    // rounded up. The counts are multiples of 1024: 1600 becomes 2 x 1024 = 2048, 48000 becomes 47
    // x 1024 = 48128, and 144000 becomes 141 x 1024 = 144384. No ticks give a valid file with no
    // frames.
    const struct {
        int ticks;
        sf_count_t frames;
    } cases[] = {{0, 0}, {1, 2048}, {30, 48128}, {90, 144384}};
    for (const auto& c : cases) {
        const std::string name = "t" + std::to_string(c.ticks) + ".wav";
        ASSERT_EQ(run({"--ticks", std::to_string(c.ticks), "--audio", at(name)}).exitCode, 0);
        const Wav wav = readWav(at(name));
        EXPECT_EQ(wav.info.samplerate, 48000) << name;
        EXPECT_EQ(wav.info.channels, 2) << name;
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
        EXPECT_EQ(wav.info.frames, c.frames) << name;
    }
}

// Small files stay plain WAV byte for byte: the same samples written by
// libsndfile as the program did before it wrote its own header.
TEST_F(Headless, SmallSoundFilesAreTheSamePlainWavAsLibsndfileWrites) {
    // 0 ticks checks the header alone, with the sizes of an empty sound in it.
    for (const int ticks : {0, 1, 30}) {
        SCOPED_TRACE(ticks);
        const Reference ref(loadDemoScene, ticks, TickInputs{});
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // Written to the capture folder, out of the way of the program's outputs.
        const std::string expectedPath = (root / "capture" / "expected.wav").string();
        SNDFILE* file = sf_open(expectedPath.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        const sf_count_t frames = static_cast<sf_count_t>(ref.samples.size() / 2);
        // The library counts frames here and not samples, so the number is half that of the
        // interleaved vector.
        ASSERT_EQ(sf_writef_short(file, ref.samples.data(), frames), frames);
        ASSERT_EQ(sf_close(file), 0);

        const RunResult r = run({"--scene", "demo", "--ticks", std::to_string(ticks), "--audio", at("s.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string written = readText(at("s.wav"));
        EXPECT_EQ(written.substr(0, 4), "RIFF");
        EXPECT_EQ(written.substr(8, 4), "WAVE");
        EXPECT_TRUE(written == readText(expectedPath)) << written.size() << " bytes";
    }
}

TEST_F(Headless, DemoSoundHoldsItsTwoTonesAndMatchesTheMixer) {
    const RunResult r = run({"--scene", "demo", "--ticks", "90", "--audio", at("demo.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Wav wav = readWav(at("demo.wav"));
    ASSERT_EQ(wav.samples.size(), 144384u * 2u);

    // One second in the middle: whole periods of every tone, so other tones leave no trace.
    const std::size_t from = 48000, n = 48000;
    const double left330 = toneAmplitude(wav.samples, 0, from, n, 330.0);
    const double left660 = toneAmplitude(wav.samples, 0, from, n, 660.0);
    const double right660 = toneAmplitude(wav.samples, 1, from, n, 660.0);
    const double left500 = toneAmplitude(wav.samples, 0, from, n, 500.0);
    const double left1000 = toneAmplitude(wav.samples, 0, from, n, 1000.0);
    // The 330 Hz source is heard faintly through the wooden block, the 660 Hz one loudly.
    EXPECT_GT(left330, 5.0);
    EXPECT_GT(left660, 1000.0);
    EXPECT_GT(right660, 100.0);
    // The scene has no tone at 500 or 1000 Hz, so these two measure the background. The faint 330
    // Hz tone must stand twenty times above it, or the small bound of 5 would prove little.
    EXPECT_LT(left500, left330 / 20.0);
    EXPECT_LT(left1000, left330 / 20.0);

    const Reference ref(loadDemoScene, 90, TickInputs{});
    // The measured tones show that the sound makes sense; this shows that it is the core's, sample
    // for sample.
    EXPECT_TRUE(wav.samples == ref.samples);
}

TEST_F(Headless, MutedRunIsSilentForItsWholeLength) {
    const RunResult r =
        run({"--scene", "demo", "--ticks", "30", "--mute", "--audio", at("mute.wav"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Wav wav = readWav(at("mute.wav"));
    // As long as the 30 ticks with sound: muting silences the samples and does not shorten the
    // file.
    EXPECT_EQ(wav.info.frames, 48128);
    EXPECT_EQ(std::count(wav.samples.begin(), wav.samples.end(), 0),
              static_cast<std::ptrdiff_t>(wav.samples.size()));
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    // A key that is absent reads as the default given here. The -1 is a value that the check
    // cannot accept, so an absent key fails where a plain 0 would pass. The JSON checks below
    // choose their defaults in the same way.
    EXPECT_EQ(json["peakLevel"].toDouble(-1), 0.0);
}

// ---------------------------------------------------------------------------
// The JSON summary.

QJsonObject parseJson(const std::string& text) {
    // The whole text must be one JSON object; anything printed before or after it is a parse
    // error. After an error the object is empty, and the lookups that follow fail on their
    // defaults.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    EXPECT_TRUE(doc.isObject());
    return doc.object();
}

TEST_F(Headless, JsonHoldsTheFinalStateWithExactDoubles) {
    TickInputs inputs;
    inputs.temperatureC = 30;
    inputs.volume = 0.5;
    // The same seven ticks with the same two settings changed; the rest are the defaults on both
    // sides.
    const Reference ref(loadDemoScene, 7, inputs);
    const RunResult r =
        run({"--scene", "demo", "--ticks", "7", "--temperature", "30", "--volume", "0.5", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const QJsonObject json = parseJson(r.out);

    EXPECT_EQ(json["ticks"].toInt(-1), 7);
    const QJsonArray sources = json["sources"].toArray();
    ASSERT_EQ(sources.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject s = sources[i].toObject();
        const SoundSource& e = ref.lab->scene.sources[static_cast<std::size_t>(i)];
        // Compared without a tolerance. The summary writes each number in a form that reads back
        // to the same double, so the phase and the sample position too must agree to the last bit.
        EXPECT_EQ(s["x"].toDouble(-1), e.x);
        EXPECT_EQ(s["y"].toDouble(-1), e.y);
        EXPECT_EQ(s["frequency"].toDouble(-1), e.frequency);
        EXPECT_EQ(s["amplitude"].toDouble(-1), e.amplitude);
        EXPECT_EQ(s["phase"].toDouble(-1), e.phase);
        EXPECT_EQ(s["samplePosition"].toDouble(-1), e.samplePosition);
    }
    EXPECT_EQ(sources[0].toObject()["frequency"].toDouble(), 330.0);

    const QJsonObject listener = json["listener"].toObject();
    EXPECT_TRUE(listener["present"].toBool(false));
    EXPECT_EQ(listener["x"].toDouble(-1), 144.0);
    EXPECT_EQ(listener["y"].toDouble(-1), 58.0);

    // What the run last handed to the sound side. The summary must print this snapshot, and not
    // values worked out anew at the end.
    const AudioSnapshot& snap = ref.audio->publisher.lastPublished();
    const QJsonObject s = json["snapshot"].toObject();
    EXPECT_TRUE(s["listenerPresent"].toBool(false));
    EXPECT_EQ(s["listenerX"].toDouble(-1), snap.listenerX);
    EXPECT_EQ(s["listenerY"].toDouble(-1), snap.listenerY);
    EXPECT_EQ(s["temperatureC"].toDouble(-1), 30.0);
    EXPECT_EQ(s["humidity"].toDouble(-1), snap.humidity);
    EXPECT_EQ(s["pickupLeft"].toDouble(-1), snap.pickupLeft);
    EXPECT_EQ(s["pickupRight"].toDouble(-1), snap.pickupRight);
    const QJsonArray gains = s["gains"].toArray();
    ASSERT_EQ(gains.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonArray pair = gains[i].toArray();
        ASSERT_EQ(pair.size(), 2);
        EXPECT_EQ(pair[0].toDouble(-1), snap.gains[static_cast<std::size_t>(i)].left);
        EXPECT_EQ(pair[1].toDouble(-1), snap.gains[static_cast<std::size_t>(i)].right);
    }
    // Guards the comparison above: a run in which nothing is heard would agree in zeros.
    EXPECT_GT(snap.gains[1].left, 0.0);

    EXPECT_EQ(json["masterVolume"].toDouble(-1), 0.5);
    const double peak = ref.audio->peakLevel.load();
    EXPECT_GT(peak, 0.0);
    EXPECT_EQ(json["peakLevel"].toDouble(-1), peak);
    const std::string expectedStatus =
        "Sources: 2  |  Listener: on  |  c = 353.7 m/s  |  T = 30 C  |  Peak " +
        std::to_string(static_cast<int>(peak * 100)) + "%  |  WASD = move  |  Right-click = edit";
    EXPECT_EQ(json["status"].toString().toStdString(), expectedStatus);

    // Added keys: the version, and the speed the status line rounds.
    EXPECT_EQ(json["version"].toString().toStdString(), kVersion);
    EXPECT_EQ(json["speedOfSound"].toDouble(-1), speedOfSound(30.0, snap.humidity));
    // Every number in its shortest form that reads back exactly.
    EXPECT_NE(r.out.find("\"humidity\": 0.7,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"amplitude\": 0.78,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"masterVolume\": 0.5,"), std::string::npos) << r.out;
}

TEST_F(Headless, KeysListenerAndSourceEditsShowInTheSummary) {
    // The runs last three ticks, and a held key moves the listener one cell per tick: "d" takes it
    // from 144 to 147. Opposite keys cancel out, and "Wd" moves the full three cells on both axes,
    // with up towards smaller rows.
    const struct {
        std::vector<std::string> args;
        bool present;
        double x;
        double y;
        int sources;
    } cases[] = {
        {{"--keys", "d"}, true, 147, 58, 2},
        {{"--keys", "AD"}, true, 144, 58, 2},
        {{"--keys", "sw"}, true, 144, 58, 2},
        {{"--keys", "Wd"}, true, 147, 55, 2},
        {{"--listener", "20,100"}, true, 20, 100, 2},
        {{"--no-listener", "--keys", "d"}, false, 144, 58, 2},
        {{"--scene", "clear", "--source", "10,20,440,0.5"}, true, 96, 58, 1},
        {{"--scene", "clear", "--listener", "5,6", "--source", "10,20,440,0.5"}, true, 5, 6, 1},
        {{"--scene", "clear"}, false, 0, 0, 0},
    };
    // Two cases turn on the order of edits. In a cleared scene the first source brings a listener
    // with it at the centre of the grid, (96, 58); one that was placed before is left where it
    // stands, at (5, 6). A scene with neither reports the listener as absent at (0, 0).
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--ticks", "3", "--json"});
        const RunResult r = run(args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject json = parseJson(r.out);
        const QJsonObject listener = json["listener"].toObject();
        // The default is the opposite of what is expected, so an absent key fails in either case.
        EXPECT_EQ(listener["present"].toBool(!c.present), c.present);
        EXPECT_EQ(listener["x"].toDouble(-1), c.x);
        EXPECT_EQ(listener["y"].toDouble(-1), c.y);
        EXPECT_EQ(json["sources"].toArray().size(), c.sources);
        const std::string status = json["status"].toString().toStdString();
        EXPECT_NE(status.find("Sources: " + std::to_string(c.sources) + "  |  Listener: " +
                              (c.present ? "on" : "off")),
                  std::string::npos)
            << status;
    }
}

// ---------------------------------------------------------------------------
// The recordings: bigger pictures, a picture per tick, a trace, a clip.

std::vector<std::string> namesIn(const fs::path& folder) {
    // filesInWork() for any folder, sorted for the same reason.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Pixels of `image` that are not their cell's colour in `pixels`, each cell
// a scale x scale square.
int cellsMismatched(const QImage& image, const PixelBuffer& pixels, int scale) {
    // The division by the scale rounds down, so at scale 2 the pixels in columns 6 and 7 both
    // belong to cell 3. The count is of pixels: one wrong cell at scale 8 adds 64. The caller
    // checks the picture's size first, since a larger one would lead to cells beyond the buffer.
    int mismatched = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != pixels[cellIndex(x / scale, y / scale)]) ++mismatched;
    return mismatched;
}

TEST_F(Headless, ScaleDrawsCellsAsSolidSquaresAndTheDefaultPictureStaysAsItWas) {
    const Reference ref(loadOpenScene, 20, TickInputs{});
    // Unscaled, the very bytes Qt's PNG writer makes of the 192 x 116 picture.
    ASSERT_EQ(run({"--scene", "open", "--ticks", "20", "--image", at("one.png")}).exitCode, 0);
    // This image only refers to the session's pixels and copies nothing, so the session must
    // outlive it. Four bytes per pixel go in, and the conversion below leaves the three that the
    // program's files hold.
    const QImage view(reinterpret_cast<const uchar*>(ref.session->picture.pixels.data()), 192, 116,
                      192 * 4, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "PNG").write(view.convertToFormat(QImage::Format_RGB888)));
    // Equal bytes and not just equal pixels: compression and header must also be those of Qt's
    // writer with its default settings.
    EXPECT_TRUE(readText(at("one.png")) == png.toStdString());

    for (const int scale : {2, 3, 8}) {
        SCOPED_TRACE(scale);
        const RunResult r = run({"--scene", "open", "--ticks", "20", "--scale", std::to_string(scale),
                                 "--image", at("big.png")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QImage image(QString::fromStdString(at("big.png")));
        ASSERT_EQ(image.size(), QSize(192 * scale, 116 * scale));
        EXPECT_EQ(cellsMismatched(image, ref.session->picture.pixels, scale), 0);
    }
}

std::string frameName(int tick) {
    char name[16];
    // At least six digits with leading zeros, so that names sort in the order of the ticks up to
    // 999999. Longer numbers are written in full and not cut, as in 100000000000.png further down.
    // The buffer holds any tick that fits an int.
    std::snprintf(name, sizeof name, "%06d.png", tick);
    return name;
}

TEST_F(Headless, FramesAreOnePicturePerTickAndTheLastIsTheImage) {
    const fs::path frames = work / "frames";
    fs::create_directory(frames);
    // An earlier run's frames: one this run replaces, one past its end that it leaves.
    std::ofstream(frames / "000003.png") << "old";
    std::ofstream(frames / "000013.png") << "old";
    const RunResult r = run({"--scene", "open", "--ticks", "12", "--scale", "2", "--frames",
                             frames.string(), "--image", at("last.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    // One name more than there are ticks: the 13th is the old file past the end of the run.
    for (int k = 1; k <= 13; ++k) expected.push_back(frameName(k));
    EXPECT_EQ(namesIn(frames), expected);
    EXPECT_EQ(readText(frames / "000013.png"), "old");
    EXPECT_TRUE(readText(frames / "000012.png") == readText(at("last.png")));
    for (const int k : {1, 3, 7}) {
        SCOPED_TRACE(k);
        // A new reference for each frame that is checked, run for exactly that many ticks. Frame k
        // is therefore the picture after tick k, counted from 1, and not the one before it.
        const Reference ref(loadOpenScene, k, TickInputs{});
        const QImage image(QString::fromStdString((frames / frameName(k)).string()));
        ASSERT_EQ(image.size(), QSize(384, 232));
        EXPECT_EQ(cellsMismatched(image, ref.session->picture.pixels, 2), 0);
    }
}

TEST_F(Headless, AFailedOrStoppedRunLeavesTheFramesFolderAsItWas) {
    const fs::path frames = work / "frames";
    fs::create_directory(frames);
    std::ofstream(frames / "000001.png") << "old";
    const std::vector<std::string> args{"--frames", frames.string(), "--ticks"};

    std::vector<std::string> full = args;
    full.push_back("5");
    // With no room at all the first frame fails already, and the message names that frame's file
    // and not just the folder.
    RunResult r = run(full, kNoSpace);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, "varn-headless: --frames \"" + (frames / "000001.png").string() +
                         "\": cannot write the file (File too large)\n");
    EXPECT_EQ(namesIn(frames), std::vector<std::string>{"000001.png"});

    // Stopped once several frames wait under their temporary names.
    full = args;
    full.push_back("100000000000");
    const pid_t pid = start(full);
    // The comparison yields 0 or 1, so the sum is the number of temporary names. Three of them at
    // once show that finished frames wait for the end of the run and are not put in place one by
    // one.
    const auto temporaryFiles = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(frames))
            n += entry.path().filename().string().rfind(".varn-", 0) == 0;
        return n;
    };
    for (int i = 0; i < 6000 && temporaryFiles() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(temporaryFiles(), 3);
    kill(pid, SIGTERM);
    if (!exitsWithinAMinute(pid)) {
        ADD_FAILURE() << "still running after the signal";
        kill(pid, SIGKILL);
    }
    r = finish(pid);
    EXPECT_EQ(r.exitCode, 143) << r.err;
    // All the waiting frames are gone, and the old one is neither replaced nor removed.
    EXPECT_EQ(namesIn(frames), std::vector<std::string>{"000001.png"});
    EXPECT_EQ(readText(frames / "000001.png"), "old");
}

// A frame the run could not write is found before the first tick, not when
// the run reaches it: here only after a hundred billion ticks.
TEST_F(Headless, AFrameThatCannotBeWrittenIsRefusedBeforeTheRun) {
    const fs::path frames = work / "frames";
    // The frame of the last of the hundred billion ticks, which the program must judge without
    // having run them.
    const std::string last = "100000000000.png";
    const struct {
        std::string name;
        // Puts the obstacle at the frame's path, after the folders have been made anew for the
        // case. Empty for the case where the other option alone causes the conflict.
        std::function<void(const fs::path&)> make;  // at the frame's path
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {last, [](const fs::path& p) { fs::create_directory(p); }, {}, "cannot write the file (it is a folder)"},
        {"000007.png", [](const fs::path& p) { fs::create_directory(p); }, {}, "cannot write the file (it is a folder)"},
        {last,
         [](const fs::path& p) {
             std::ofstream(p) << "old";
             fs::permissions(p, fs::perms(0444));
         },
         {},
         "cannot write the file (it is read-only; left as it is)"},
        {last, [](const fs::path& p) { fs::create_symlink("nowhere", p); }, {}, "cannot write the file (a link to nothing)"},
        // Another output under a frame's name, new or through a second link.
        {"000003.png", [](const fs::path&) {}, {"--image", "FRAME"}, "the same file as --image"},
        {last, [&](const fs::path& p) { std::ofstream(p) << "old"; fs::create_hard_link(p, work / "link"); },
         {"--field", (work / "link").string()}, "the same file as --field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.message);
        fs::remove_all(work);
        fs::create_directories(frames);
        const fs::path frame = frames / c.name;
        c.make(frame);
        std::vector<std::string> args{"--ticks", "100000000000", "--quiet", "--frames", frames.string()};
        // FRAME stands for the frame's own path, which is not known when the list of cases is
        // built.
        for (const std::string& e : c.extra) args.push_back(e == "FRAME" ? frame.string() : e);
        const pid_t pid = start(args);
        // The tick count is far beyond a minute's work, so ending in time shows that the refusal
        // came before the run.
        if (!exitsWithinAMinute(pid)) {
            ADD_FAILURE() << "the run started";
            kill(pid, SIGKILL);
        }
        const RunResult r = finish(pid);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("varn-headless: --frames \"" + frame.string() + "\": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(hasTemporaryFile(frames));
        EXPECT_FALSE(hasTemporaryFile(work));
        fs::permissions(frames, fs::perms::owner_all);
    }
    // A frame past the run's end is no frame of it, whatever it is.
    fs::remove_all(work);
    // Eight frames and the folder at the ninth name make nine entries. The folder would be refused
    // if the run reached it, and is left alone because it does not.
    fs::create_directories(frames / "000009.png");
    const RunResult r = run({"--ticks", "8", "--frames", frames.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namesIn(frames).size(), 9u);
}

// to_chars without a precision gives the fewest digits that read back to the same double. The
// trace can therefore be compared as text with what the program wrote and still be exact. 32
// characters are enough for any double.
std::string shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

TEST_F(Headless, TraceHasARowPerTickAndItsLastPressuresAreTheField) {
    constexpr int kTicks = 60;
    const std::vector<CellCoord> probes{{52, 58}, {48, 50}, {40, 70}};
    // The listener walks left into the source's waves.
    TickInputs inputs;
    inputs.keys.left = true;
    // What the core holds after each tick, in the trace's form.
    std::string expected = "tick,time,pickup_left,pickup_right,peak,p_52_58,p_48_50,p_40_70\n";
    double lastLeft = 0.0;
    // The callback adds its row while the constructor of the reference is still running, after
    // each tick and with that tick's sound rendered. The time is the tick number over 30, so row
    // 60 reads 2.
    const Reference ref(loadOpenScene, kTicks, inputs, ViewKind::HeatMap, [&](const Session& s, int t) {
        expected += std::to_string(t) + "," + shortest(t / 30.0) + "," + shortest(s.audio.publisher.lastPublished().pickupLeft) +
                    "," + shortest(s.audio.publisher.lastPublished().pickupRight) + "," + shortest(s.audio.peakLevel.load());
        for (const CellCoord& c : probes) expected += "," + shortest(s.lab.field.current[cellIndex(c.x, c.y)]);
        expected += "\n";
        lastLeft = s.audio.publisher.lastPublished().pickupLeft;
    });
    EXPECT_NE(lastLeft, 0.0);  // the waves have reached the listener

    const RunResult r = run({"--scene", "open", "--keys", "a", "--ticks", std::to_string(kTicks),
                             "--trace", at("t.csv"), "--probe", "52,58", "--probe", "48,50",
                             "--probe", "40,70", "--field", at("f.f64")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string trace = readText(at("t.csv"));
    EXPECT_EQ(trace, expected);
    // A row for each tick and the header.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), kTicks + 1);

    // The last row's pressures, read back, are the field file's values to the bit.
    const std::string lastRow = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    std::vector<std::string> columns;
    std::string::size_type from = 0;
    for (std::string::size_type comma; (comma = lastRow.find(',', from)) != std::string::npos; from = comma + 1)
        columns.push_back(lastRow.substr(from, comma - from));
    // The last column has no comma after it. It is taken up to the closing newline, which is left
    // out.
    columns.push_back(lastRow.substr(from, lastRow.size() - 1 - from));
    ASSERT_EQ(columns.size(), 8u) << lastRow;
    EXPECT_EQ(columns[0], std::to_string(kTicks));
    const std::string field = readText(at("f.f64"));
    ASSERT_EQ(field.size(), 22272u * 8u);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        double traced = 0.0;
        // Columns 0 to 4 are the tick, the time, the two pickups and the peak, so the probes start
        // at 5.
        const std::string& text = columns[5 + i];
        // The whole column must be a number: the reading has to stop at its very end.
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), traced).ptr, text.data() + text.size());
        double written = 0.0;
        std::memcpy(&written, field.data() + 8 * cellIndex(probes[i].x, probes[i].y), 8);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(traced), std::bit_cast<std::uint64_t>(written)) << text;
        // The waves have come to the probe, so the equality above is not one of two zeros.
        EXPECT_NE(written, 0.0);
    }
}

// Pearson correlation of decoded sound with one channel of 16-bit samples.
double correlation(const std::vector<float>& decoded, const std::vector<std::int16_t>& interleaved,
                   int channel, std::size_t n) {
    // Gathers the sums in one pass and subtracts the means at the end. The result does not depend
    // on the loudness of either signal, but it does on their timing, since no shift is tried: for
    // a 445 Hz tone a lag of 1024 samples is about 9.5 periods and would turn it close to -1. A
    // silent signal gives 0 / 0, which fails a lower bound as well.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = decoded[i];
        const double y = interleaved[2 * i + static_cast<std::size_t>(channel)] / 32768.0;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double count = static_cast<double>(n);
    const double cov = sxy - sx * sy / count;
    return cov / std::sqrt((sxx - sx * sx / count) * (syy - sy * sy / count));
}

TEST_F(Headless, VideoDecodesToTheRunsPicturesAndSoundInStep) {
    // One and a half seconds at 30 pictures a second.
    constexpr int kTicks = 45;
    const RunResult r = run({"--scene", "open", "--source", "60,60,445,1", "--ticks", std::to_string(kTicks),
                             "--scale", "4", "--video", at("clip.mp4"), "--audio", at("clip.wav"),
                             "--image", at("clip.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const testing_support::DecodedClip clip = testing_support::decodeClip(at("clip.mp4"));
    ASSERT_EQ(clip.error, "");
    EXPECT_EQ(clip.videoStreams, 1);
    EXPECT_EQ(clip.audioStreams, 1);
    EXPECT_EQ(clip.videoCodec, "h264");
    EXPECT_EQ(clip.audioCodec, "aac");
    EXPECT_EQ(clip.width, 768);
    EXPECT_EQ(clip.height, 464);
    EXPECT_EQ(clip.frameRateNum, 30 * clip.frameRateDen);
    EXPECT_EQ(clip.frames, kTicks);
    ASSERT_EQ(clip.framePts.size(), static_cast<std::size_t>(kTicks));
    // Cross-multiplied in whole numbers: a time stamp times the time base must equal k / 30
    // seconds exactly, in whatever time base the file uses.
    for (std::size_t k = 0; k < clip.framePts.size(); ++k)  // frame k at k/30 s
        EXPECT_EQ(clip.framePts[k] * clip.timeBaseNum * 30, static_cast<std::int64_t>(k) * clip.timeBaseDen);

    EXPECT_EQ(clip.sampleRate, 48000);
    EXPECT_EQ(clip.channels, 2);
    // 45 x 1600 = 72000 samples for the length of the pictures, give or take one block of 1024,
    // which is the size of an AAC frame.
    EXPECT_NEAR(static_cast<double>(clip.left.size()), kTicks * 1600.0, 1024.0);
    // From its first sample on, the clip's sound is the run's sound.
    const Wav wav = readWav(at("clip.wav"));
    // The sound file is rounded up to whole blocks and can be longer than the clip's sound, so the
    // comparison covers what both have.
    const std::size_t n = std::min(clip.left.size(), wav.samples.size() / 2);
    ASSERT_GT(n, 40000u);
    EXPECT_GE(correlation(clip.left, wav.samples, 0, n), 0.99);
    EXPECT_GE(correlation(clip.right, wav.samples, 1, n), 0.99);

    // The last frame is the picture after the last tick, but for what the
    // conversion to 4:2:0 YUV and back, and the encoding, change.
    const QImage image = QImage(QString::fromStdString(at("clip.png"))).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(768, 464));
    ASSERT_EQ(clip.lastFrame.size(), 768u * 464u * 3u);
    double total = 0.0;
    int worstCentre = 0;
    for (int y = 0; y < 464; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < 768 * 3; ++x) {
            // Both pictures have three bytes per pixel. The decoded frame is packed row on row,
            // 768 x 3 bytes each, while the image is read through its own row pointer, since its
            // rows may be padded.
            const int error = std::abs(static_cast<int>(clip.lastFrame[static_cast<std::size_t>(y) * 768 * 3 + x]) - row[x]);
            total += error;
            // The middle four pixels of each cell, away from a neighbour's colour.
            if (y % 4 == 1 || y % 4 == 2)
                if ((x / 3) % 4 == 1 || (x / 3) % 4 == 2) worstCentre = std::max(worstCentre, error);
        }
    }
    const double mean = total / (768.0 * 464.0 * 3.0);
    EXPECT_LT(mean, 2.0);
    EXPECT_LE(worstCentre, 16);
    std::printf("last frame: mean error %.3f, worst at a cell's centre %d\n", mean, worstCentre);
}

TEST_F(Headless, VideoSizeFollowsTheScaleAndStaysEven) {
    // Without --scale a clip is drawn at 4 and a picture at 1. A given scale holds for both.
    const struct {
        std::vector<std::string> scale;
        int width;
        int height;
    } cases[] = {{{}, 768, 464}, {{"--scale", "1"}, 192, 116}, {{"--scale", "3"}, 576, 348}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.scale));
        std::vector<std::string> args{"--ticks", "2", "--video", at("s.mp4"), "--image", at("s.png")};
        args.insert(args.end(), c.scale.begin(), c.scale.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const testing_support::DecodedClip clip = testing_support::decodeClip(at("s.mp4"));
        ASSERT_EQ(clip.error, "");
        EXPECT_EQ(clip.width, c.width);
        EXPECT_EQ(clip.height, c.height);
        EXPECT_EQ(clip.frames, 2);
        // --image follows a given scale and is otherwise the grid's size.
        const int imageScale = c.scale.empty() ? 1 : c.width / 192;
        EXPECT_EQ(QImage(QString::fromStdString(at("s.png"))).size(), QSize(192 * imageScale, 116 * imageScale));
    }
}

// The last frame against the run's --image at the same scale: every byte's
// distance, averaged.
double meanLastFrameError(const testing_support::DecodedClip& clip, const std::string& png) {
    const QImage image = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB888);
    // Sizes first, as the loops below trust them for their indices. The large value returned fails
    // the caller's limit as well, so the caller need not look for the error itself.
    if (image.width() != clip.width || image.height() != clip.height ||
        clip.lastFrame.size() != static_cast<std::size_t>(clip.width) * clip.height * 3) {
        ADD_FAILURE() << "the frame and the picture differ in size";
        return 1e9;
    }
    double total = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const std::uint8_t* frame = clip.lastFrame.data() + static_cast<std::size_t>(y) * clip.width * 3;
        for (int x = 0; x < clip.width * 3; ++x) total += std::abs(static_cast<int>(frame[x]) - row[x]);
    }
    return total / (static_cast<double>(clip.width) * clip.height * 3.0);
}

// The colours go to 4:2:0 from blocks of two by two pixels, which straddle
// two cells at an odd scale, and the conversion reuses a row or pixel that
// repeats the one before: the visible waves, where every cell differs from
// its neighbours, at scales where those blocks and repeats fall differently.
TEST_F(Headless, VideoKeepsTheColoursOfEveryCellAtOddAndEvenScales) {
    for (const char* scale : {"1", "3", "4"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        const RunResult r = run({"--scene", "demo", "--view", "waves", "--ticks", "20", "--scale", scale,
                                 "--video", at("w.mp4"), "--image", at("w.png")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const testing_support::DecodedClip clip = testing_support::decodeClip(at("w.mp4"));
        ASSERT_EQ(clip.error, "");
        const double mean = meanLastFrameError(clip, at("w.png"));
        // About 1 at scale 1 and 0.7 at 4; a row taken wrongly from the one
        // above shows as 1.8 or more.
        EXPECT_LT(mean, 1.5);
        std::printf("scale %s: last frame mean error %.3f\n", scale, mean);
    }
}

// The encoding is shared between threads, and how it is shared shapes the
// stream: the clip must come out the same from run to run and on one core
// as on every core the machine has.
TEST_F(Headless, VideoIsTheSameFileEveryRunAndOnOneCore) {
    if (!fs::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset to hold the run to one core";
    const auto clip = [&](const std::string& name, const std::vector<std::string>& launcher) {
        // The launcher is the single difference between the three runs. The clip is 40 ticks of
        // the wave view, a picture with something new in all its parts.
        const RunResult r = run({"--scene", "demo", "--view", "waves", "--ticks", "40", "--video", at(name)},
                                launcher);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readText(work / name);
    };
    const std::string first = clip("a.mp4", {});
    ASSERT_GT(first.size(), 1000u);
    EXPECT_TRUE(clip("b.mp4", {}) == first);
    // taskset holds the process and its threads to the first core.
    EXPECT_TRUE(clip("c.mp4", {"/usr/bin/taskset", "-c", "0"}) == first);
}

// ---------------------------------------------------------------------------
// No graphics stack: the program is for servers and build machines, where
// there is no display and often no GUI library installed.

// The library file names in the output of `command`: readelf's NEEDED entries
// ("Shared library: [name]") or ldd's lines ("name => path (address)").
std::vector<std::string> librariesListedBy(const std::string& command) {
    std::vector<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return names;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // In ldd's output the lines without an arrow, such as that of the kernel's own vdso, are
        // passed over. The name is what stands before the arrow, after the leading blanks.
        const std::string text = line;
        const auto open = text.find("Shared library: [");
        if (open != std::string::npos) {
            const auto start = open + std::strlen("Shared library: [");
            names.push_back(text.substr(start, text.find(']', start) - start));
        } else if (text.find("=>") != std::string::npos) {
            const auto start = text.find_first_not_of(" \t");
            names.push_back(text.substr(start, text.find_first_of(" \t", start) - start));
        }
    }
    // A command that failed, or a tool that is not installed, shows here and does not pass for an
    // empty list.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

bool isGuiLibrary(const std::string& name) {
    // Beginnings of names, so libQt6Core and libGLX are caught without being listed. The X11
    // libraries are not among them: they may be loaded by way of others, and the test below bars
    // them from the program's direct needs on its own.
    for (const char* prefix : {"libQt", "libGL", "libEGL", "libOpenGL", "libwayland", "libxkbcommon"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(HeadlessLinking, NoQtGlOrEglLibraryDirectlyOrThroughItsLibraries) {
    const std::string program = VARN_HEADLESS_PATH;
    // readelf lists what the program itself asks for; ldd further down adds what those libraries
    // ask for in turn. Both are needed, since a GUI library could come in by way of another.
    const auto needed = librariesListedBy("readelf -d '" + program + "'");
    // Readable output, or the checks below would pass on nothing.
    ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const std::string& name : needed) {
        EXPECT_FALSE(isGuiLibrary(name)) << name;
        // The program itself talks to no display; FFmpeg's own libraries
        // bring X11's client library along, which is only loaded.
        EXPECT_NE(name.rfind("libX", 0), 0u) << name;
        EXPECT_NE(name.rfind("libxcb", 0), 0u) << name;
    }
    const auto loaded = librariesListedBy("ldd '" + program + "'");
    // A library the program is known to load, so ldd's output was understood and the loop below
    // has names to judge.
    ASSERT_NE(std::find(loaded.begin(), loaded.end(), "libpng16.so.16"), loaded.end());
    for (const std::string& name : loaded) EXPECT_FALSE(isGuiLibrary(name)) << name;
}

TEST_F(Headless, RunsWithNoDisplayAndDrawsTheSamePictures) {
    const Reference ref(loadDemoScene, 6, TickInputs{});
    fs::create_directory(work / "frames");
    // env removes these variables for the program and leaves the test's own environment as it is.
    // Each -u takes one name.
    const std::vector<std::string> noDisplay{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                             "-u", "QT_QPA_PLATFORM", "-u", "XDG_SESSION_TYPE"};
    const RunResult r = run({"--scene", "demo", "--ticks", "6", "--image", at("demo.png"), "--frames",
                             at("frames"), "--video", at("demo.mp4"), "--json"},
                            noDisplay);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"ticks\": 6"), std::string::npos) << r.out;
    const QImage image(QString::fromStdString(at("demo.png")));
    ASSERT_EQ(image.size(), QSize(192, 116));
    // The picture must be the right one and not merely exist: drawing without a display may not
    // fall back on anything else.
    EXPECT_EQ(cellsMismatched(image, ref.session->picture.pixels, 1), 0);
    EXPECT_EQ(namesIn(work / "frames").size(), 6u);
    EXPECT_GT(fs::file_size(work / "demo.mp4"), 0u);
}

}  // namespace
}  // namespace varn
