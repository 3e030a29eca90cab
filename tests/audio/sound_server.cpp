/*
 * Runs a private PulseAudio daemon with a null sink for tests, and records what is played into it.
 * All outside programs go through ChildProcess, which spawns, times, signals and reaps one child
 * at a time. SoundServer keeps its socket, configuration, log and recordings in one temporary
 * folder, and learns the daemon's state by running pactl and reading its output. A Recorder needs
 * a started server, since it takes both its folder and its client environment from there.
 */
#include "audio/sound_server.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace varn::testing {

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a short helper program and returns its standard output.
std::string outputOf(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& scratchDir, bool& ok) {
    // Every call with the same folder reuses and truncates this one file, so calls must not
    // overlap.
    const std::string path = scratchDir + "/output.txt";
    ChildProcess child;
    ok = false;
    if (!child.start(argv, env, path)) return {};
    const ChildResult result = child.wait(std::chrono::seconds(5));
    ok = result.exitCode == 0;
    return readFile(path);
}

}  // namespace

ChildProcess::~ChildProcess() {
    // pid_ is positive only while a child is still to be reaped; wait() resets it to -1.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::kill(pid_, SIGCONT);
        waitpid(pid_, nullptr, 0);
    }
}

// Spawns argv[0], found through PATH, with the given variables laid over the inherited
// environment. An empty output path discards that stream. Any earlier child must have been waited
// for, because pid_ is overwritten.
bool ChildProcess::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& stdoutPath, const std::string& stderrPath) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Inherited entries that env also names are left out, so no name appears twice: with HOME
        // in env, the parent's "HOME=..." is dropped and the new one added below.
        if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once envText is complete, as a growing vector could move its
    // strings. The strings must then stay alive until the spawn call returns.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    started_ = std::chrono::steady_clock::now();
    const int err = posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno, and leaves the pid unspecified on
    // failure.
    if (err != 0) pid_ = -1;
    stderrPath_ = stderrPath;
    return pid_ > 0;
}

ChildResult ChildProcess::wait(std::chrono::milliseconds timeout) {
    ChildResult result;
    if (pid_ <= 0) return result;
    result.started = true;
    // The limit counts from start(), not from this call, so it bounds the child's whole run.
    const auto deadline = started_ + timeout;
    int status = 0;
    while (true) {
        // WNOHANG makes this return 0 while the child runs. Checking before the deadline means a
        // child that has already ended is not reported as timed out.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; it also fills in status
            // for the lines below.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // Read only after the child has ended, when its own error output is complete.
    if (!stderrPath_.empty()) result.errorText = readFile(stderrPath_);
    // Once reaped, the number may be given to another process; forgetting it keeps signal() and
    // the destructor away from that one.
    pid_ = -1;
    return result;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

ChildResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       std::chrono::milliseconds timeout) {
    char pattern[] = "/tmp/varn-run.XXXXXX";
    const char* dir = mkdtemp(pattern);
    // Without a temporary folder the program still runs, but its error text is lost.
    const std::string errPath = dir ? std::string(dir) + "/stderr.txt" : "";
    ChildProcess child;
    ChildResult result;
    if (child.start(argv, env, "", errPath)) result = child.wait(timeout);
    // Must follow wait(), which reads stderr.txt from this folder.
    if (dir) std::filesystem::remove_all(dir);
    return result;
}

SoundServer::SoundServer() {
    char pattern[] = "/tmp/varn-sound.XXXXXX";
    // On failure dir_ stays empty, which start() reports and the destructor checks before removing
    // anything.
    if (const char* dir = mkdtemp(pattern)) dir_ = dir;
}

SoundServer::~SoundServer() {
    if (running_) {
        // A daemon stopped by pause() would not act on SIGTERM until continued, so SIGCONT goes
        // first.
        daemon_.signal(SIGCONT);
        daemon_.signal(SIGTERM);
        daemon_.wait(std::chrono::seconds(3));
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool SoundServer::start(std::string& why) {
    if (dir_.empty()) {
        why = "no temporary folder";
        return false;
    }
    const std::string run = dir_ + "/run";
    // On a restart the folder already exists and this call fails without effect.
    mkdir(run.c_str(), 0700);
    // A restart on the same socket: the old one may still lie there.
    unlink((dir_ + "/native").c_str());
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before the daemon reads it. The sink name must match the monitor that Recorder opens.
    std::ofstream(dir_ + "/default.pa") << "load-module module-null-sink sink_name=varn_null rate=48000 channels=2\n"
                                           "set-default-sink varn_null\n"
                                           "load-module module-native-protocol-unix socket="
                                        << dir_ << "/native auth-anonymous=1\n";
    // Shared memory off: with it, this daemon version can abort when a
    // recording client and a playing one come and go (its memfd import bug).
    const std::vector<std::string> argv{"pulseaudio", "-n", "-F", dir_ + "/default.pa", "--daemonize=no",
                                        "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                        "--disable-shm=yes", "--log-target=file:" + dir_ + "/pulse.log"};
    if (!daemon_.start(argv, {{"XDG_RUNTIME_DIR", run}, {"HOME", dir_}})) {
        why = "pulseaudio could not be started (is it installed?)";
        return false;
    }
    // Set before the daemon has answered, so that the destructor also ends one that never does.
    running_ = true;
    // A spawned daemon is not yet a listening one, so pactl is tried up to 100 times with 50 ms
    // pauses, about 5 s plus the time pactl itself takes.
    for (int i = 0; i < 100; ++i) {
        bool ok = false;
        outputOf({"pactl", "info"}, clientEnv(), dir_, ok);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "pulseaudio did not answer `pactl info`: " + readFile(dir_ + "/pulse.log");
    return false;
}

void SoundServer::pause() { daemon_.signal(SIGSTOP); }
void SoundServer::resume() { daemon_.signal(SIGCONT); }

void SoundServer::kill() {
    daemon_.signal(SIGKILL);
    daemon_.wait(std::chrono::seconds(3));
    // Lets the destructor skip a daemon already reaped. The folder stays, so start() can be called
    // again.
    running_ = false;
}

int SoundServer::sinkInputCount() const {
    bool ok = false;
    const std::string text = outputOf({"pactl", "list", "short", "sink-inputs"}, clientEnv(), dir_, ok);
    if (!ok) return -1;
    int lines = 0;
    // The short listing has one line per playing stream, so newlines are counted; no streams gives
    // 0, while a failed query gives -1.
    for (char c : text) lines += c == '\n';
    return lines;
}

bool SoundServer::waitForSinkLatencyBelow(std::chrono::milliseconds latency) const {
    // The sink's block carries a line "Latency: <n> usec, configured <m> usec".
    const std::string key = "\tLatency: ";
    // Polls for about 4 s of pauses. The first latency line is taken, which suits a script that
    // loads a single sink. For a 20 ms limit, "Latency: 18500 usec" passes, as 18500 < 20000.
    for (int i = 0; i < 80; ++i) {
        bool ok = false;
        const std::string text = outputOf({"pactl", "list", "sinks"}, clientEnv(), dir_, ok);
        const auto at = text.find(key);
        if (ok && at != std::string::npos &&
            std::atoll(text.c_str() + at + key.size()) < std::chrono::microseconds(latency).count())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool Recorder::start(const SoundServer& server) {
    path_ = server.folder() + "/monitor.raw";
    // True means only that parec was spawned, not that it is already capturing.
    return parec_.start({"parec", "--latency-msec=20", "--rate=48000", "--channels=2", "--format=s16le", "--raw",
                         "--device=varn_null.monitor"},
                        server.clientEnv(), path_);
}

std::vector<std::int16_t> Recorder::stop() {
    parec_.signal(SIGINT);
    parec_.wait(std::chrono::seconds(3));
    const std::string bytes = readFile(path_);
    // A stereo frame is 4 bytes, and an incomplete last frame is dropped: 4003 bytes give 1000
    // frames, or 2000 samples. The bytes are copied as they are, which needs a little-endian host
    // for s16le.
    std::vector<std::int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

bool hasSoundCard() {
    DIR* dir = opendir("/dev/snd");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        // ALSA names playback devices like pcmC0D0p and capture devices with a final c. The prefix
        // test also ensures the name is long enough for its last character to be read.
        if (std::strncmp(e->d_name, "pcmC", 4) == 0 && e->d_name[std::strlen(e->d_name) - 1] == 'p') found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace varn::testing
