#pragma once
// The window's size: the size it starts at on a given screen, and the
// smallest it may become, both from the sidebar's table and the status line.
// Client sizes in logical pixels; no window needed.

namespace varn {

struct ClientSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// The client area the window opens with where the screen has room: 1280 x 860
// with a usual title bar and border (kDecoration).
inline constexpr ClientSize kPreferredClientSize{1264, 821};
inline constexpr ClientSize kDecoration{16, 39};

// The smallest client area at which no control covers another or the status
// line, the widest status text (`statusTextWidth` pixels, starting at x 14)
// stays clear of the peak meter and the listener scope is shown whole; the
// painted sidebar texts end at `sidebarTextsBottom`.
ClientSize minimumClientSize(int statusTextWidth, int sidebarTextsBottom);

// The client size to open with on a screen whose free area (without panels)
// is `available`: the preferred size, or the largest that fits with the
// decoration; never below `minimum`.
ClientSize startClientSize(ClientSize available, ClientSize minimum,
                           ClientSize preferred = kPreferredClientSize,
                           ClientSize decoration = kDecoration);

}  // namespace varn
