#include "progress_bar.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace varn::headless {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

int terminalColumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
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
      start_(Clock::now()), nextDraw_(start_ + kQuietStart) {}

void ProgressBar::update(long long done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now < nextDraw_) return;
    nextDraw_ = now + kRedrawPeriod;
    // Drawn at the start of the line and cleared to its end, so a shorter
    // line leaves nothing of the longer one before it.
    writeErr("\r" + line(done, total_, now - start_, terminalColumns() - 1) + "\x1b[K");
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    writeErr("\r\x1b[K");
    drawn_ = false;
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
    if (width < 10) return tail.substr(1);
    const int filled = static_cast<int>(static_cast<double>(done) * width / static_cast<double>(total));
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '-');
    return bar + "]" + tail;
}

}  // namespace varn::headless
