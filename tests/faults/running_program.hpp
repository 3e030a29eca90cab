#pragma once
// The real varn-lab on an X server, driven as a person drives it: xdotool for
// the pointer and keys, the window manager's close request to close it, and
// the window's pixels read back from the X server.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>

#include "audio/sound_server.hpp"

namespace varn::testing {

// Standard output of a short command; nullopt when it fails or overruns.
std::optional<std::string> commandOutput(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

bool haveDisplay();

class RunningProgram {
public:
    ~RunningProgram();  // kills a program still running

    // Starts the program and waits for its window; false if none appears.
    bool start(const std::string& binary, const std::map<std::string, std::string>& env);
    unsigned long window() const { return window_; }
    pid_t pid() const { return child_.pid(); }
    bool running();

    // xdotool steps against the window, e.g. {"mousemove", "--window", W, "10", "20", "click", "1"}.
    bool xdotool(const std::vector<std::string>& steps);
    // The windows of this program that are mapped now (the menu is one).
    int visibleWindows();
    QImage grab();
    // The close request a window manager sends when the user closes the window.
    void requestClose();
    // Closes the window and waits up to `timeout` from the request for the
    // exit; closeSeconds receives how long the exit took.
    ChildResult closeAndWait(std::chrono::milliseconds timeout, double* closeSeconds = nullptr);
    ChildResult wait(std::chrono::milliseconds timeout) { return child_.wait(timeout); }
    std::string errorText() const;

private:
    ChildProcess child_;
    std::string errorPath_;
    std::string folder_;
    unsigned long window_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
};

// Client point of the middle of a field cell at the start-up window size.
QPoint cellCentre(int column, int row);

// Amplitude of one frequency in a mono signal (one DFT bin, Hann window).
double toneAmplitude(const std::vector<double>& x, double frequency, double rate);

std::vector<double> toMono(const std::vector<std::int16_t>& interleaved);

int countColour(const QImage& image, QRect area, QRgb colour, int tolerance);

}  // namespace varn::testing
