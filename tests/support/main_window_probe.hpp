#pragma once
// What the window tests read and drive beyond the window's own interface:
// its geometry, pointer state, fonts, key tracker, timer and undo history,
// and its frame composed on request.

#include <QImage>
#include <QTimer>

#include "app/bench_panel.hpp"
#include "app/main_window.hpp"

namespace varn::testing {

struct MainWindowProbe {
    static const ViewGeometry& view(const MainWindow& w) { return w.view_; }
    static InteractionState& interaction(MainWindow& w) { return w.interaction_; }
    static const LabFonts& fonts(const MainWindow& w) { return w.fonts_; }
    static KeyTracker& keyTracker(MainWindow& w) { return w.keys_; }
    static QTimer& tickTimer(MainWindow& w) { return w.timer_; }
    static UndoHistory& undoHistory(MainWindow& w) { return w.history_; }
    static BenchPanel* bench(MainWindow& w) { return w.bench_; }
    static FrameContext frameContext(MainWindow& w) { return w.frameContext(); }
    static FrameInputs frameInputs(const MainWindow& w, const FrameContext& context) {
        return w.frameInputs(context);
    }
    // Brings the frame up to date, as a paint would, and returns the whole
    // client area; what changed is asked of the screen.
    static const QImage& composeFrame(MainWindow& w) {
        w.showChanges(w.composeChanges());
        return w.composer_.frame();
    }
};

}  // namespace varn::testing
