// Tens of thousands of random events on the real window: presses, moves and
// releases of both buttons anywhere (in the field, on the sidebar, outside the
// window), commands picked at random while the right-click menu is open,
// sliders, picker selections including none, scene buttons, Mute, any key
// held, repeated and released, resizes from 0 x 0 to 3840 x 2160, and timer
// ticks, while the audio thread renders into a fake device. After every event:
// positions on whole cells inside the grid, the grid's size, a finite and
// bounded field, samples within +-30000, peakLevel within [0, 30000/32760],
// and a watchdog that reports an event that does not return.
//
//   VARN_SEED=N       the seed (a failure prints the one to replay)
//   VARN_EVENTS=N     how many events (20000; 4000 under a sanitizer)
//   VARN_EVENT_BUDGET_MS=N   the watchdog's limit for one event (2000 ms;
//                            6000 under a sanitizer). The run also counts the
//                            events over one tick (33 ms) and names their kinds;
//                            VARN_EVENT_BUDGET_MS=33 makes that a hard limit, for
//                            a quiet machine without sanitizers.
// A longer run: VARN_EVENTS=500000 build/default/tests/fuzz_window/test_fuzz_window

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "support/main_window_probe.hpp"
#include "audio/audio_engine.hpp"
#include "audio/fake_output_device.hpp"
#include "audio/output_stream.hpp"
#include "invariants/lab_invariants.hpp"
#include "support/qt_test_app.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kDefaultEvents = 4000;
constexpr long kDefaultBudgetMs = 6000;
#else
constexpr long kDefaultEvents = 20000;
constexpr long kDefaultBudgetMs = 2000;
#endif

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

// Reports an event that has not returned within the budget, with the seed,
// and ends the program: a hung event loop cannot fail a test any other way.
class Watchdog {
public:
    Watchdog(std::uint64_t seed, long budgetMs) : seed_(seed), budgetMs_(budgetMs) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }
    void begin(long index, const char* kind) {
        kind_.store(kind);
        index_.store(index);
        startNs_.store(now());
    }
    // The event's duration in milliseconds.
    double end() {
        const std::int64_t start = startNs_.exchange(0);
        return static_cast<double>(now() - start) / 1e6;
    }

private:
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }
    void watch() {
        while (!stop_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::int64_t start = startNs_.load();
            if (start != 0 && now() - start > budgetMs_ * 1000000) {
                std::fprintf(stderr,
                             "HANG: event %ld (%s) has not returned after %ld ms; replay with "
                             "VARN_SEED=%llu VARN_EVENTS=%ld\n",
                             index_.load(), kind_.load(), budgetMs_,
                             static_cast<unsigned long long>(seed_), index_.load() + 1);
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    std::uint64_t seed_;
    long budgetMs_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> startNs_{0};
    std::atomic<long> index_{0};
    std::atomic<const char*> kind_{""};
    std::thread thread_;
};

// What the audio thread found in the blocks it wrote.
struct AudioWatch {
    std::atomic<long> blocks{0};
    std::mutex mutex;
    std::string failure;
};

struct Figures {
    long events = 0;
    long ticks = 0;
    long menusOpened = 0;
    long menuCommands = 0;
    long comboPopups = 0;
    long resizes = 0;
    double slowestMs = 0;
    const char* slowestKind = "";
    long overTickBudget = 0;
    std::map<std::string, long> overBudgetByKind;
};

class RandomInput {
public:
    RandomInput(Session& session, MainWindow& window, std::uint64_t seed)
        : session_(session), lab_(session.lab), audio_(session.audio), window_(window), rng_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    // One random event; returns its kind.
    const char* event() {
        const int kind = pick(0, 99);
        if (kind < 14) return tick();
        if (kind < 30) return move();
        if (kind < 42) return press(Qt::LeftButton);
        if (kind < 52) return release(Qt::LeftButton);
        if (kind < 59) return rightPress();
        if (kind < 62) return release(Qt::RightButton);
        if (kind < 68) return slider();
        if (kind < 72) return picker();
        if (kind < 77) return clickControl();
        if (kind < 88) return key();
        if (kind < 91) return resize();
        if (kind < 94) return paint();
        if (kind < 97) return closePopup();
        return nearSidebar();
    }

    // Checked right after a tick: the bound that needs the sources the step drove.
    bool lastWasTick = false;
    Figures figures;
    std::string menuFailure;

private:
    QWindow* handle() { return window_.windowHandle(); }

    // Anywhere: the field, the sidebar, the status line, beyond every edge.
    QPoint anyPoint() {
        const int w = std::max(window_.width(), 1);
        const int h = std::max(window_.height(), 1);
        if (chance(80)) return {pick(0, w - 1), pick(0, h - 1)};
        return {pick(-300, w + 300), pick(-300, h + 300)};
    }
    QPoint fieldPoint() {
        const Rect r = varn::testing::MainWindowProbe::view(window_).fieldRect;
        if (r.right <= r.left || r.bottom <= r.top) return anyPoint();
        return {pick(r.left, r.right - 1), pick(r.top, r.bottom - 1)};
    }

    // Where the menu has something to offer: a source, the listener or a wall.
    QPoint somethingsPoint() {
        CellCoord cell{pick(0, kGridWidth - 1), pick(0, kGridHeight - 1)};
        {
            const int choice = pick(0, 2);
            if (choice == 0 && !lab_.scene.sources.empty()) {
                const SoundSource& s = lab_.scene.sources[pick(0, static_cast<int>(lab_.scene.sources.size()) - 1)];
                cell = CellCoord{static_cast<int>(s.x), static_cast<int>(s.y)};
            } else if (choice == 1 && lab_.scene.listener.present) {
                cell = CellCoord{static_cast<int>(lab_.scene.listener.x), static_cast<int>(lab_.scene.listener.y)};
            } else {
                for (int tries = 0; tries < 200 && !lab_.scene.grid[cellIndex(cell.x, cell.y)].isWall; ++tries)
                    cell = CellCoord{pick(0, kGridWidth - 1), pick(0, kGridHeight - 1)};
            }
        }
        const Rect r = varn::testing::MainWindowProbe::view(window_).cellBlock(cell);
        return {(r.left + std::max(r.right - 1, r.left)) / 2, (r.top + std::max(r.bottom - 1, r.top)) / 2};
    }

    const char* tick() {
        window_.tick();
        // The device plays one tick's worth of sound, so the audio thread refills.
        if (advance_) advance_(kStreamSampleRate / 30);
        ++figures.ticks;
        lastWasTick = true;
        return "tick";
    }
    const char* move() {
        QTest::mouseMove(handle(), chance(70) ? fieldPoint() : anyPoint());
        return "move";
    }
    const char* press(Qt::MouseButton button) {
        QTest::mousePress(handle(), button, {}, chance(60) ? fieldPoint() : anyPoint());
        return button == Qt::LeftButton ? "left press" : "right press";
    }
    const char* release(Qt::MouseButton button) {
        QTest::mouseRelease(handle(), button, {}, chance(60) ? fieldPoint() : anyPoint());
        return button == Qt::LeftButton ? "left release" : "right release";
    }

    // A right press in the field opens the menu and returns only when it
    // closes; a zero timer set before it runs inside the menu's own loop.
    const char* rightPress() {
        const long visit = ++menuVisit_;
        armMenuHandler(visit, 0);
        const QPoint at = chance(60) ? somethingsPoint() : chance(85) ? fieldPoint() : anyPoint();
        QTest::mousePress(handle(), Qt::RightButton, {}, at);
        menuVisit_ = 0;  // a handler still pending finds no menu of its own
        // A command may have removed a source the last tick drove, so the
        // drive allowance of that tick no longer applies (it was checked in
        // the menu, right after the tick).
        lastWasTick = false;
        return "right press";
    }
    void armMenuHandler(long visit, int attempt) {
        QTimer::singleShot(0, &window_, [this, visit, attempt] {
            if (menuVisit_ != visit) return;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible()) {
                if (attempt < 20) armMenuHandler(visit, attempt + 1);
                return;
            }
            menuVisit_ = 0;
            onMenuOpen(*menu);
        });
    }
    void onMenuOpen(QMenu& menu) {
        ++figures.menusOpened;
        // The menu's loop keeps the tick going.
        const int ticks = pick(0, 3);
        for (int i = 0; i < ticks; ++i) tick();
        if (ticks > 0 && menuFailure.empty()) menuFailure = invariants::checkFieldAfterStep(lab_);
        std::vector<QAction*> commands;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) commands.push_back(a);
        switch (pick(0, 5)) {
            case 0:
                QTest::keyClick(&menu, Qt::Key_Escape);
                break;
            case 1:
                // A click elsewhere dismisses it.
                QTest::mouseClick(handle(), Qt::LeftButton, {}, anyPoint());
                break;
            case 2:
                menu.close();
                break;
            default:
                if (!commands.empty()) {
                    QAction* chosen = commands[pick(0, static_cast<int>(commands.size()) - 1)];
                    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(chosen).center());
                    ++figures.menuCommands;
                } else {
                    menu.close();
                }
                break;
        }
        // Whatever the choice, the menu must be gone; a second close is harmless.
        if (menu.isVisible()) menu.close();
    }

    const char* slider() {
        static constexpr int ids[] = {kFreqSlider,        kAmpSlider,      kThicknessSlider,
                                      kTemperatureSlider, kHumiditySlider, kBoostSlider,
                                      kVolumeSlider};
        auto* s = qobject_cast<QSlider*>(window_.control(ids[pick(0, 6)]));
        s->setValue(chance(20) ? (chance(50) ? 0 : 100) : pick(0, 100));
        return "slider";
    }
    const char* picker() {
        auto* p = qobject_cast<QComboBox*>(window_.control(chance(50) ? kToolPicker : kMaterialPicker));
        p->setCurrentIndex(pick(-1, p->count() - 1));
        return "picker selection";
    }
    // A click on a control as a person makes it: scene buttons, the Bench
    // button, the two boxes, the pickers (whose list then opens) and the sliders.
    const char* clickControl() {
        // The Experiments... dialog would take the window's input from then on.
        int id = kExperimentsButton;
        while (id == kExperimentsButton) id = pick(kFirstControlId, kLastControlId);
        QWidget* control = window_.control(id);
        const QRect g = control->geometry();
        const QPoint p(pick(g.left(), g.right()), pick(g.top(), g.bottom()));
        QTest::mouseClick(handle(), Qt::LeftButton, {}, p);
        if (qobject_cast<QComboBox*>(control) && QApplication::activePopupWidget()) ++figures.comboPopups;
        return "control click";
    }
    const char* nearSidebar() {
        QTest::mouseMove(handle(), QPoint(pick(0, 300), pick(0, std::max(window_.height(), 1))));
        return "sidebar move";
    }

    const char* key() {
        static constexpr Qt::Key movement[] = {Qt::Key_A, Qt::Key_D, Qt::Key_W, Qt::Key_S};
        static constexpr Qt::Key others[] = {Qt::Key_G, Qt::Key_C, Qt::Key_Space, Qt::Key_Return,
                                             Qt::Key_Escape, Qt::Key_Down, Qt::Key_Up, Qt::Key_Tab,
                                             Qt::Key_F4, Qt::Key_Delete, Qt::Key_1, Qt::Key_Q,
                                             Qt::Key_Period};
        const Qt::Key k = chance(70) ? movement[pick(0, 3)] : others[pick(0, 12)];
        switch (pick(0, 3)) {
            case 0: {
                // An auto-repeat, delivered where the keyboard is.
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window_;
                const QString text = QKeySequence(k).toString().toLower();
                QKeyEvent repeat(QEvent::KeyPress, k, Qt::NoModifier, text, true);
                QApplication::sendEvent(target, &repeat);
                return "key repeat";
            }
            case 1:
                QTest::keyRelease(handle(), k);
                return "key release";
            default:
                QTest::keyPress(handle(), k);
                return "key press";
        }
    }
    const char* resize() {
        ++figures.resizes;
        int w, h;
        switch (pick(0, 4)) {
            case 0: w = 0; h = 0; break;
            case 1: w = 3840; h = 2160; break;
            case 2: w = pick(0, 300); h = pick(0, 200); break;
            default: w = pick(0, 3840); h = pick(0, 2160); break;
        }
        window_.resize(w, h);
        return "resize";
    }
    const char* paint() {
        window_.repaint();
        return "paint";
    }
    const char* closePopup() {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            if (chance(50)) QTest::keyClick(popup, chance(50) ? Qt::Key_Escape : Qt::Key_Return);
            else popup->close();
            return "popup close";
        }
        return tick();
    }

public:
    std::function<void(std::uint64_t)> advance_;

private:
    Session& session_;
    Lab& lab_;
    AudioEngine& audio_;
    MainWindow& window_;
    std::mt19937_64 rng_;
    long menuVisit_ = 0;
};

// QTest warns about every pointer event beyond the window's edge, and the
// offscreen platform about grabs and raises it cannot do; those are expected
// here, so they are counted instead of printed.
std::atomic<long> outsideWarnings{0};
QtMessageHandler previousHandler = nullptr;
void quietOutsideEvents(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && (text.contains(QStringLiteral("occurs outside target window")) ||
                                 text.contains(QStringLiteral("This plugin does not support")))) {
        outsideWarnings.fetch_add(1);
        return;
    }
    if (previousHandler) previousHandler(type, context, text);
}

// At most eight probes, each on its own cell of the grid, and a line
// between two cells of it.
std::string benchBroken(const Bench& bench) {
    const auto inGrid = [](CellCoord c) { return c.x >= 0 && c.x < kGridWidth && c.y >= 0 && c.y < kGridHeight; };
    if (bench.probes.size() > kMaxProbes) return "more than eight probes";
    for (std::size_t i = 0; i < bench.probes.size(); ++i) {
        if (!inGrid(bench.probes[i])) return "a probe outside the grid";
        for (std::size_t j = 0; j < i; ++j)
            if (bench.probes[i] == bench.probes[j]) return "two probes on one cell";
    }
    if (bench.line && (!inGrid(bench.line->from) || !inGrid(bench.line->to))) return "a line outside the grid";
    return "";
}

TEST(RandomWindowInput, NothingAPersonDoesBreaksTheInvariants) {
    previousHandler = qInstallMessageHandler(quietOutsideEvents);
    const auto seed = static_cast<std::uint64_t>(envNumber("VARN_SEED", 20261216));
    const long events = envNumber("VARN_EVENTS", kDefaultEvents);
    const long budgetMs = envNumber("VARN_EVENT_BUDGET_MS", kDefaultBudgetMs);
    SCOPED_TRACE("replay with VARN_SEED=" + std::to_string(seed));

    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine& audio = session->audio;
    prepareSession(*session);

    auto window = std::make_unique<MainWindow>(*session);
    // Ticks come from the event stream, so that a seed replays the same run.
    window->stopTimer();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    auto log = std::make_shared<testing::FakeDeviceLog>();
    AudioWatch watch;
    log->onWrite = [&](int) {
        // The audio thread, right after it queued a block: every buffer is its own.
        for (const auto& buffer : audio.audioThreadState.sampleBuffers) {
            const std::string bad = invariants::checkBlock(buffer.data(), buffer.size(), audio.peakLevel.load());
            if (!bad.empty()) {
                std::lock_guard<std::mutex> lock(watch.mutex);
                if (watch.failure.empty()) watch.failure = bad;
            }
        }
        watch.blocks.fetch_add(1);
    };
    startAudio(audio, std::make_unique<testing::FakeOutputDevice>(log));
    // Joined however the test ends, a failed assertion included.
    struct AudioStopper {
        AudioEngine& audio;
        ~AudioStopper() { stopAudio(audio); }
    } audioStopper{audio};
    ASSERT_TRUE(log->waitForCount(testing::FakeOp::Write, 4));

    RandomInput input(*session, *window, seed);
    input.advance_ = [&](std::uint64_t frames) { log->advance(frames); };
    {
        Watchdog watchdog(seed, budgetMs);
        for (long i = 0; i < events; ++i) {
            input.lastWasTick = false;
            watchdog.begin(i, "");
            const char* kind = input.event();
            watchdog.begin(i, kind);
            QCoreApplication::processEvents();
            const double ms = watchdog.end();
            Figures& f = input.figures;
            f.events = i + 1;
            if (ms > f.slowestMs) {
                f.slowestMs = ms;
                f.slowestKind = kind;
            }
            if (ms > kTickMilliseconds) {
                ++f.overTickBudget;
                ++f.overBudgetByKind[kind];
            }

            std::string bad = invariants::checkScene(*lab);
            if (bad.empty())
                bad = input.lastWasTick ? invariants::checkFieldAfterStep(*lab)
                                        : invariants::checkFieldFinite(*lab);
            if (bad.empty()) bad = invariants::checkPeak(audio.peakLevel.load());
            if (bad.empty()) bad = input.menuFailure;
            if (bad.empty()) bad = benchBroken(session->bench);
            if (bad.empty()) {
                std::lock_guard<std::mutex> lock(watch.mutex);
                bad = watch.failure;
            }
            ASSERT_EQ(bad, "") << "after event " << i << " (" << kind << "); replay with VARN_SEED="
                               << seed << " VARN_EVENTS=" << i + 1;
        }
    }
    // Nothing is left open, and the window closes as it does for a person.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    stopAudio(audio);
    window.reset();

    const Figures& f = input.figures;
    EXPECT_EQ(f.events, events);
    EXPECT_GT(watch.blocks.load(), 0);
    if (events >= 1000) {
        // The run did reach the menu and the ticks it is meant to exercise.
        EXPECT_GT(f.menusOpened, 0);
        EXPECT_GT(f.menuCommands, 0);
        EXPECT_GT(f.ticks, 0);
    }
    qInstallMessageHandler(previousHandler);
    std::printf("seed %llu: %ld events survived (%ld ticks, %ld menus opened, %ld menu commands, "
                "%ld picker lists opened, %ld resizes, %ld pointer events beyond the window), %ld audio "
                "blocks checked; slowest event "
                "%.1f ms (%s), %ld events over %d ms\n",
                static_cast<unsigned long long>(seed), f.events, f.ticks, f.menusOpened,
                f.menuCommands, f.comboPopups, f.resizes, outsideWarnings.load(), watch.blocks.load(), f.slowestMs,
                f.slowestKind, f.overTickBudget, kTickMilliseconds);
    for (const auto& [kind, count] : f.overBudgetByKind) std::printf("  over %d ms: %ld x %s\n", kTickMilliseconds, count, kind.c_str());
}

}  // namespace
}  // namespace varn
