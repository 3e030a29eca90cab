/*
 * Runs a program as a child process on an X server, sends it input and reads back its windows,
 * pixels, exit and stderr; the free functions at the end measure sound and pixels for the tests.
 * start() comes first, since it sets the child, window id and stderr path the other methods use.
 * Input and window searches run xdotool through commandOutput(), while grab() and requestClose()
 * each open an X connection of their own.
 */
#include "running_program.hpp"

#include <signal.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

#include <xcb/xcb.h>

namespace varn::testing {

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tempFolder() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array; the result
    // points into it and is copied out on return.
    char pattern[] = "/tmp/varn-fault.XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

class X11 {
public:
    X11() : connection_(xcb_connect(nullptr, nullptr)) {}
    // xcb_connect returns an object even when connecting fails, and that one must be released too,
    // so this does not depend on ok().
    ~X11() { xcb_disconnect(connection_); }
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* c() { return connection_; }
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

private:
    xcb_connection_t* connection_;
};

}  // namespace

std::optional<std::string> commandOutput(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout) {
    const std::string folder = tempFolder();
    ChildProcess child;
    std::optional<std::string> out;
    if (child.start(argv, {}, folder + "/out.txt")) {
        const ChildResult r = child.wait(timeout);
        // Empty output after exit code 0 is still a value, so haveDisplay() and xdotool() can take
        // the result as plain success.
        if (r.exitCode == 0) out = readAll(folder + "/out.txt");
    }
    std::filesystem::remove_all(folder);
    return out;
}

bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' && commandOutput({"xdpyinfo"}, std::chrono::seconds(5));
}

RunningProgram::~RunningProgram() {
    if (child_.pid() > 0) {
        child_.signal(SIGKILL);
        child_.wait(std::chrono::seconds(5));
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

bool RunningProgram::start(const std::string& binary, const std::map<std::string, std::string>& env) {
    folder_ = tempFolder();
    errorPath_ = folder_ + "/stderr.txt";
    std::map<std::string, std::string> environment = env;
    // Assigned, so it replaces a value from the caller; the emplace calls below keep the caller's
    // value if there is one.
    environment["QT_QPA_PLATFORM"] = "xcb";
    // Settings and a logout's recovery file in the run's own folder: a test
    // neither reads the user's nor leaves its window's place for the next.
    environment.emplace("XDG_CONFIG_HOME", folder_ + "/config");
    environment.emplace("XDG_DATA_HOME", folder_ + "/data");
    startedAt_ = std::chrono::steady_clock::now();
    if (!child_.start({binary}, environment, "", errorPath_)) return false;
    // The main window, found by the program's process id and its caption.
    for (int attempt = 0; attempt < 60 && window_ == 0; ++attempt) {
        const auto out = commandOutput({"xdotool", "search", "--onlyvisible", "--pid",
                                        std::to_string(child_.pid()), "--name", "^VARN Acoustic Lab"},
                                       std::chrono::seconds(5));
        // xdotool prints one id per line and strtoul stops at the line break, so the first match
        // is taken. With 60 tries and 250 ms pauses the window has 15 s, plus the commands' own
        // time.
        if (out && !out->empty()) window_ = std::strtoul(out->c_str(), nullptr, 10);
        else std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Ends the search early once the program has exited. It runs after a match too, so a
        // program that dies while showing its window does not count as started.
        if (!running()) return false;
    }
    return window_ != 0;
}

bool RunningProgram::running() {
    // Signal 0 also succeeds for a zombie, a child that has exited but was not waited for, so ps
    // is asked for the state letter. A failed ps counts as "Z", hence not running.
    return child_.pid() > 0 && ::kill(child_.pid(), 0) == 0 &&
           commandOutput({"ps", "-o", "stat=", "-p", std::to_string(child_.pid())})
                   .value_or("Z")
                   .find('Z') == std::string::npos;
}

bool RunningProgram::xdotool(const std::vector<std::string>& steps) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return commandOutput(argv, std::chrono::seconds(30)).has_value();
}

int RunningProgram::visibleWindows() {
    const auto out = commandOutput({"xdotool", "search", "--onlyvisible", "--pid",
                                    std::to_string(child_.pid()), "."},
                                   std::chrono::seconds(5));
    if (!out) return 0;
    int lines = 0;
    for (char ch : *out) lines += ch == '\n';
    return lines;
}

QImage RunningProgram::grab() {
    X11 x;
    if (!x.ok()) return {};
    auto* geometry = xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), window_), nullptr);
    if (geometry == nullptr) return {};
    const int w = geometry->width, h = geometry->height;
    std::free(geometry);
    auto* reply = xcb_get_image_reply(
        x.c(),
        xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h), ~0u),
        nullptr);
    // The server refuses to copy a window that is not viewable, which arrives here as a null
    // reply; free accepts null.
    if (reply == nullptr || reply->depth < 24) {
        std::free(reply);
        return {};
    }
    QImage image(w, h, QImage::Format_RGB32);
    const int bytes = xcb_get_image_data_length(reply);
    if (bytes >= w * h * 4) {
        const uint8_t* data = xcb_get_image_data(reply);
        // The row length comes from the reply: 100 x 50 pixels in 20000 bytes give 400 per row.
        // scanLine() finds the image's own rows.
        const int stride = bytes / h;
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), data + y * stride, w * 4u);
    }
    std::free(reply);
    return image;
}

void RunningProgram::requestClose() {
    X11 x;
    if (!x.ok()) return;
    // Sent below with an empty event mask, which makes the server hand the event to the client
    // that created the window.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window_);
    event.type = x.atom("WM_PROTOCOLS");
    event.data.data32[0] = x.atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has taken the event before this connection
    // closes: Xvfb may drop what a client sent just before it hung up.
    std::free(xcb_request_check(x.c(), xcb_send_event_checked(x.c(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                               reinterpret_cast<const char*>(&event))));
}

ChildResult RunningProgram::closeAndWait(std::chrono::milliseconds timeout, double* closeSeconds) {
    const auto asked = std::chrono::steady_clock::now();
    requestClose();
    // The child's deadline counts from its start; this one from the request.
    const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(asked - startedAt_);
    // Asked 12 s after the start with a timeout of 20 s, this passes 32 s.
    ChildResult result = child_.wait(sinceStart + timeout);
    if (closeSeconds)
        *closeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    return result;
}

std::string RunningProgram::errorText() const { return readAll(errorPath_); }

// Multiplying before dividing keeps the fraction in 984 / 192 = 5.125 pixels per cell. Cell (20,
// 88) gives 264 + 41 * 984 / 384 = 369 and 16 + 177 * 757 / 232 = 593.
QPoint cellCentre(int column, int row) {
    // The field view at the start-up size: 264, 16, 984 x 757.
    return {264 + (2 * column + 1) * 984 / (2 * 192), 16 + (2 * row + 1) * 757 / (2 * 116)};
}

// Dividing by the window's sum undoes the Hann taper, and the 2 makes up for a real tone splitting
// between its positive and negative frequency, so a long 0.5 sine at `frequency` gives about 0.5.
// Signals of up to two samples return 0, as their window sum is not above zero.
double toneAmplitude(const std::vector<double>& x, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0, windowSum = 0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        re += x[i] * hann * std::cos(w * static_cast<double>(i));
        im -= x[i] * hann * std::sin(w * static_cast<double>(i));
        windowSum += hann;
    }
    return windowSum > 0 ? 2 * std::hypot(re, im) / windowSum : 0.0;
}

// Averages left and right and scales to -1..1: the pair 16384, 16384 gives 32768 / 65536 = 0.5.
// The sum is taken as int, so it cannot overflow; an odd last sample is dropped.
std::vector<double> toMono(const std::vector<std::int16_t>& interleaved) {
    std::vector<double> mono(interleaved.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) / (2.0 * 32768.0);
    return mono;
}

// Each of red, green and blue may differ by up to `tolerance`, inclusive; alpha is ignored.
// QRect's bottom() and right() are the last pixels inside, hence <=, and an area outside the image
// counts 0.
int countColour(const QImage& image, QRect area, QRgb colour, int tolerance) {
    int n = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                 std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    return n;
}

}  // namespace varn::testing
