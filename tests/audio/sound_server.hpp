#pragma once
// A private sound server for tests that listen to what the program plays: a
// PulseAudio daemon of the test's own (so a test may pause or kill it without
// disturbing anyone else) whose default sink is a null sink, a recorder of
// that sink's monitor, and a way to run a program against it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varn::testing {

// Runs a program to its end (or kills it after `timeout`), with extra
// environment variables; collects its exit code, standard error and run time.
struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;    // -1 when it ended through a signal
    int signal = 0;
    std::string errorText;
    double seconds = 0.0;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills a child still running

    // stdoutPath/stderrPath: files to send the streams to ("" → /dev/null).
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& stdoutPath = "", const std::string& stderrPath = "");
    ChildResult wait(std::chrono::milliseconds timeout);
    void signal(int sig);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string stderrPath_;
    std::chrono::steady_clock::time_point started_;
};

ChildResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       std::chrono::milliseconds timeout);

class SoundServer {
public:
    SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer();  // stops the daemon and removes its folder

    // False (with the reason) when no daemon could be started here.
    bool start(std::string& why);
    // PULSE_SERVER value that reaches this daemon.
    std::string address() const { return "unix:" + dir_ + "/native"; }
    // An address in the same folder where nothing listens.
    std::string deadAddress() const { return "unix:" + dir_ + "/nobody"; }
    const std::string& folder() const { return dir_; }
    std::map<std::string, std::string> clientEnv() const { return {{"PULSE_SERVER", address()}}; }

    void pause();   // SIGSTOP
    void resume();  // SIGCONT
    void kill();    // SIGKILL, and reaped

    // Sink inputs (playing clients) the daemon has now; -1 if it cannot tell.
    int sinkInputCount() const;
    // Waits until the null sink renders no further ahead than `latency` (an
    // idle null sink runs up to two seconds ahead of real time, which would
    // hold up a new stream at its start); false if it does not settle.
    bool waitForSinkLatencyBelow(std::chrono::milliseconds latency) const;

private:
    std::string dir_;
    ChildProcess daemon_;
    bool running_ = false;
};

// Records the null sink's monitor: 48000 Hz, 2 channels, 16-bit, into a file.
class Recorder {
public:
    bool start(const SoundServer& server);
    // Stops recording and returns the interleaved samples.
    std::vector<std::int16_t> stop();

private:
    ChildProcess parec_;
    std::string path_;
};

// True when the machine has a sound card of its own, which would play even
// with no sound server.
bool hasSoundCard();

}  // namespace varn::testing
