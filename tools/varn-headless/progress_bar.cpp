#include "progress_bar.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace varn::headless {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

int terminalColumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Set by SIGWINCH: the terminal changed its size, and the line is drawn
// again at the new width.
volatile std::sig_atomic_t gResized = 0;

extern "C" void onResize(int) { gResized = 1; }

void watchResizes() {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

// A terminal that declares itself dumb gets no escape sequences: the rest of
// a longer line before is overwritten with spaces instead.
bool dumbTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

std::string duration(long long seconds) {
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// Past the progress a failed write loses nothing; it is not retried.
void writeErr(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

ProgressBar::ProgressBar(long long total, bool enabled)
    : total_(total), enabled_(enabled && total > 0 && isatty(STDERR_FILENO) == 1),
      start_(Clock::now()), nextDraw_(start_ + kQuietStart) {
    if (!enabled_) return;
    dumb_ = dumbTerminal();
    columns_ = terminalColumns();
    watchResizes();
}

void ProgressBar::update(long long done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    const bool resized = gResized != 0;
    if (resized) {
        gResized = 0;
        columns_ = terminalColumns();
    }
    if (now < nextDraw_ && !(resized && drawn_)) return;
    nextDraw_ = now + kRedrawPeriod;
    // One column short of the width, so the cursor never wraps to a new row
    // that the next \r would leave behind.
    const std::string text = line(done, total_, now - start_, columns_ - 1);
    draw(text);
}

void ProgressBar::draw(const std::string& text) {
    // Drawn at the start of the line and cleared to its end, so a shorter
    // line leaves nothing of the longer one before it.
    if (dumb_) {
        const std::size_t cover = drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0;
        writeErr("\r" + text + std::string(cover, ' '));
    } else {
        writeErr("\r" + text + "\x1b[K");
    }
    drawnWidth_ = text.size();
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    if (dumb_)
        writeErr("\r" + std::string(drawnWidth_, ' ') + "\r");
    else
        writeErr("\r\x1b[K");
    drawn_ = false;
    drawnWidth_ = 0;
}

std::string ProgressBar::line(long long done, long long total, Clock::duration elapsed, int columns) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const int percent = static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    char counts[160];
    if (rate > 0) {
        const double left = static_cast<double>(total - done) / rate;
        std::snprintf(counts, sizeof counts, " %3d%%  %lld/%lld ticks  %.0f ticks/s  %s left", percent,
                      done, total, rate, duration(static_cast<long long>(left + 0.5)).c_str());
    } else {
        std::snprintf(counts, sizeof counts, " %3d%%  %lld/%lld ticks", percent, done, total);
    }
    const std::string tail = counts;
    // The bar takes what the numbers leave of the line, or is left out on a narrow one.
    const int width = std::min(40, columns - static_cast<int>(tail.size()) - 2);
    if (width >= 10) {
        const int filled = static_cast<int>(static_cast<double>(done) * width / static_cast<double>(total));
        std::string bar = "[";
        bar.append(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '-');
        return bar + "]" + tail;
    }
    // Narrower still: the rate goes first, then the counts, then the time
    // left; the percentage stays, cut to the width at the last.
    std::vector<std::string> shorter{tail.substr(1)};
    char text[160];
    if (rate > 0) {
        const std::string left = duration(static_cast<long long>(static_cast<double>(total - done) / rate + 0.5));
        std::snprintf(text, sizeof text, "%3d%%  %lld/%lld ticks  %s left", percent, done, total, left.c_str());
        shorter.emplace_back(text);
        std::snprintf(text, sizeof text, "%3d%%  %s left", percent, left.c_str());
        shorter.emplace_back(text);
    }
    std::snprintf(text, sizeof text, "%3d%%", percent);
    shorter.emplace_back(text);
    for (const std::string& candidate : shorter)
        if (static_cast<int>(candidate.size()) <= columns) return candidate;
    return shorter.back().substr(0, static_cast<std::size_t>(std::max(columns, 0)));
}

}  // namespace varn::headless
