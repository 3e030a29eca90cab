// The lab bench through the real window: probes placed, read and deleted,
// the graph along a line, the panel, the exports, and a lesson's walk
// through the double slit.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/bench.hpp"
#include "app/bench_panel.hpp"
#include "app/sidebar.hpp"
#include "app/wall_shapes.hpp"
#include "scene/entities.hpp"
#include "sim/acoustic_field.hpp"
#include "support/editing_window.hpp"

namespace varn {
namespace {

using testing::EditingWindow;
using testing::MainWindowProbe;
using testing::MenuVisit;

constexpr int kProbeTool = static_cast<int>(ToolKind::Probe);
constexpr int kLineTool = static_cast<int>(ToolKind::Line);

// Binary mode keeps the line endings as they were written. A file that cannot be opened gives
// empty text, so the row counts checked after it fail.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A closing newline adds no empty part, so a file of a header and twelve rows splits into
// thirteen.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// Each test gets a window from EditingWindow and a scratch folder of its own. The process id and
// the test's name in the folder's name keep tests that run side by side from overwriting each
// other's exports.
struct BenchWindow : EditingWindow {
    void SetUp() override {
        EditingWindow::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("varn-bench-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The base fixture is torn down first, and the folder with its exports is deleted after
        // it.
        EditingWindow::TearDown();
        std::filesystem::remove_all(folder);
    }
    BenchPanel* panel() { return MainWindowProbe::bench(*window); }
    // The name must be the label's Qt object name, since the pointer found is dereferenced at
    // once.
    QString label(const char* name) { return panel()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    void click(CellCoord cell) {
        press(pointOf(cell));
        release(pointOf(cell));
    }
    // Ticks until the bench's readings were refreshed by the last one.
    void ticks(int n) {
        // n is only a lower bound: the second loop goes on until the refresh counter is back at
        // zero. Tests that need an exact number of steps or rows call window->tick() themselves,
        // and ticks(0) just waits for the next refresh, or does nothing if the counter is already
        // at zero.
        for (int t = 0; t < n; ++t) window->tick();
        while (session->statusRefreshCounter != 0) window->tick();
    }
    // As a person picks it: the view picker moved with the keyboard.
    void chooseView(ViewKind kind) {
        while (session->view.kind != kind) QTest::keyClick(picker(kViewPicker), Qt::Key_Down);
    }
    std::filesystem::path folder;
};

TEST_F(BenchWindow, ProbesArePlacedReadInThePanelAndOnTheFieldAndDeletedFromTheMenu) {
    loadScene(*session, loadDemoScene);
    // Sizes and wall count are taken before the first click, because placing a probe opens the
    // panel and widens the window.
    const int wallsBefore = wallCount();
    const int widthBefore = window->width();
    const Rect fieldBefore = MainWindowProbe::view(*window).fieldRect;
    ASSERT_FALSE(panel()->isVisible());

    selectTool(kProbeTool);
    click({100, 60});
    click({40, 30});
    click({40, 30});  // one probe a cell
    EXPECT_EQ(session->bench.probes, (std::vector<CellCoord>{{100, 60}, {40, 30}}));
    // Nothing of the scene changed, and nothing to undo.
    EXPECT_EQ(MainWindowProbe::undoHistory(*window).undoCount(), 0u);
    EXPECT_EQ(wallCount(), wallsBefore);

    // The panel opened beside the field, which kept its size.
    EXPECT_TRUE(window->benchOpen());
    EXPECT_TRUE(panel()->isVisible());
    // The window grows by exactly the panel's width and the panel takes the new strip at the right
    // edge, so the field's rectangle, and with it the mapping from cells to pixels, stays put.
    EXPECT_EQ(window->width(), widthBefore + kBenchPanelWidth);
    EXPECT_EQ(MainWindowProbe::view(*window).fieldRect, fieldBefore);
    EXPECT_EQ(panel()->geometry().left(), window->width() - kBenchPanelWidth);

    // The labels are compared with readings taken now, which agree only when the panel was
    // refreshed on the very last tick.
    ticks(10);
    const std::vector<std::string> lines = split(label("benchProbes").toStdString(), '\n');
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Probe 1 at cell 100, 60: " + readingText(readCell(*session, {100, 60})));
    EXPECT_EQ(lines[1], "Probe 2 at cell 40, 30: " + readingText(readCell(*session, {40, 30})));
    EXPECT_EQ(label("benchListener").toStdString(),
              "Listener: " + readingText(*listenerReading(*session)));

    // On the field: a white ring around each probe's cell, its reading beside it.
    const QImage& frame = MainWindowProbe::composeFrame(*window);
    const Point centre = MainWindowProbe::view(*window).cellCentre({100, 60});
    // Six pixels right of the cell's centre lies on the ring. A sum above 600 of at most 765 means
    // the channels average over 200, close to white.
    const QRgb ring = frame.pixel(centre.x + 6, centre.y);
    EXPECT_GT(qRed(ring) + qGreen(ring) + qBlue(ring), 3 * 200);
    const FrameContext context = MainWindowProbe::frameContext(*window);
    ASSERT_EQ(context.benchMarks.probes.size(), 2u);
    EXPECT_EQ(context.benchMarks.probes[0].text.toStdString(),
              "1: " + readingText(readCell(*session, {100, 60})));

    // A ninth is refused, eight stand.
    for (int i = 0; i < 8; ++i) click({10 + 10 * i, 100});
    // Two probes stood already, so the clicks at x = 10 to 60 fill the list and those at 70 and 80
    // are refused.
    EXPECT_EQ(session->bench.probes.size(), kMaxProbes);

    // The click lands one cell diagonally off the probe at 40, 30 and must still find it. With
    // nothing of the scene nearby, the menu holds that one entry.
    const MenuVisit visit = rightClick(pointOf({41, 31}), "Delete probe");
    EXPECT_TRUE(visit.opened);
    EXPECT_EQ(visit.items, (testing::MenuItems{"Delete probe"}));
    EXPECT_EQ(session->bench.probes.size(), kMaxProbes - 1);
    EXPECT_EQ(session->bench.probes[0], (CellCoord{100, 60}));
    // The list closes up after a deletion: the probe at 10, 100 moves from third place to second,
    // and its number in the panel moves with it.
    EXPECT_EQ(session->bench.probes[1], (CellCoord{10, 100}));

    // Closing gives the width back; the probes stay on the field.
    panel()->findChild<QPushButton*>(QStringLiteral("benchClose"))->click();
    EXPECT_FALSE(window->benchOpen());
    EXPECT_EQ(window->width(), widthBefore);
    EXPECT_EQ(MainWindowProbe::view(*window).fieldRect, fieldBefore);
    // Closing the panel hides the readings only; the marks drawn on the field come from the
    // bench's list, which it leaves alone.
    EXPECT_EQ(MainWindowProbe::frameContext(*window).benchMarks.probes.size(), kMaxProbes - 1);
    // The Bench button opens it again.
    qobject_cast<QPushButton*>(window->control(kBenchButton))->click();
    EXPECT_TRUE(window->benchOpen());
    EXPECT_EQ(window->width(), widthBefore + kBenchPanelWidth);
}

TEST_F(BenchWindow, TheLineGraphIsTheFieldAlongTheLine) {
    loadScene(*session, loadDemoScene);
    // The view is chosen before the line is drawn and sampled, so the graph is in decibels and
    // metres rather than pressure and cells.
    chooseView(ViewKind::AcousticLevel);
    selectTool(kLineTool);
    const CellCoord from{20, 30}, to{150, 80};
    drag(from, to);
    // The line keeps its direction, from press to release, and distances along the graph are
    // counted from the press.
    ASSERT_EQ(session->bench.line, (BenchLine{from, to}));
    EXPECT_EQ(MainWindowProbe::frameContext(*window).benchMarks.line,
              (Segment{MainWindowProbe::view(*window).cellCentre(from),
                       MainWindowProbe::view(*window).cellCentre(to)}));
    ticks(12);

    const LineGraph& graph = panel()->findChild<LineGraphView*>()->graph();
    const std::vector<CellCoord> cells = wallLineCells(from, to);
    ASSERT_EQ(graph.points.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Exact equality works because ticks() stopped on a refresh: the graph was sampled from
        // the same field state that is read here.
        EXPECT_EQ(graph.points[i].y, acousticLevelDb(session->lab.acoustic, cells[i].x, cells[i].y)) << i;
        EXPECT_EQ(graph.points[i].x,
                  std::hypot(cells[i].x - from.x, cells[i].y - from.y) * kAcousticCellSize);
    }
    EXPECT_EQ(graph.xLabel.toStdString(), "distance (m)");
    EXPECT_EQ(graph.yLabel.toStdString(), "level (dB)");
    // A new line replaces the old.
    drag({5, 5}, {5, 100});
    EXPECT_EQ(session->bench.line, (BenchLine{{5, 5}, {5, 100}}));
}

TEST_F(BenchWindow, ExportsTheTraceOfTheLastTicksAndThePictureOfTheField) {
    loadScene(*session, loadDemoScene);
    selectTool(kProbeTool);
    click({100, 60});
    // Plain ticks, not ticks(12), which could run on to the next refresh and add rows. Twelve
    // ticks give twelve rows, and the header makes thirteen.
    for (int t = 0; t < 12; ++t) window->tick();

    const std::filesystem::path csv = folder / "bench.csv";
    ASSERT_TRUE(window->exportBenchCsv(QString::fromStdString(csv.string())));
    const std::vector<std::string> rows = split(readText(csv), '\n');
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], "tick,time,pickup_left,pickup_right,peak,p_100_60");
    const std::vector<std::string> last = split(rows.back(), ',');
    ASSERT_EQ(last.size(), 6u);
    // Column 5 is the first after the five fixed ones, and the last row was recorded on the latest
    // tick, so it matches the live reading exactly.
    EXPECT_EQ(std::stod(last[5]), readCell(*session, {100, 60}).value);

    const std::filesystem::path png = folder / "field.png";
    ASSERT_TRUE(window->saveFieldPicture(QString::fromStdString(png.string())));
    const QImage shot(QString::fromStdString(png.string()));
    const Rect picture = MainWindowProbe::view(*window).pictureRect();
    // The saved image covers the picture's rectangle alone, without the controls around it; right
    // and bottom are exclusive, so plain differences give its size.
    EXPECT_EQ(shot.width(), picture.right - picture.left);
    EXPECT_EQ(shot.height(), picture.bottom - picture.top);
    // The picture's pixels as the window shows them.
    const QImage& frame = MainWindowProbe::composeFrame(*window);
    // PNG loses nothing, so pixels can be compared for equality once the picture's offset in the
    // window is added.
    EXPECT_EQ(shot.pixel(10, 10), frame.pixel(picture.left + 10, picture.top + 10));
}

// The walk a new user takes: the double slit opened, still fringes, a probe
// on a bright band and one on a dark band reading at least 10 dB apart,
// and the two exported.
TEST_F(BenchWindow, ADoubleSlitLessonReadsTheFringesWithTwoProbes) {
    const std::filesystem::path file =
        std::filesystem::path(VARN_SOURCE_DIR) / "data/experiments/double-slit.varn.json";
    ASSERT_TRUE(window->openFile(QString::fromStdString(file.string())));
    // Nothing here picks the view: the experiment file itself must open in the level display.
    ASSERT_EQ(session->view.kind, ViewKind::AcousticLevel);
    ticks(45);  // a second and a half of the field

    // Where the picture shows the loudest and the quietest band in column 130.
    int bright = 1, dark = 1;
    for (int y = 20; y < 96; ++y) {
        if (acousticLevelDb(session->lab.acoustic, 130, y) > acousticLevelDb(session->lab.acoustic, 130, bright)) bright = y;
        // Row 1 is only a placeholder for the dark band. While dark is still 1, the first row
        // scanned, 20, is taken whatever its level; from then on only a quieter row replaces it.
        if (acousticLevelDb(session->lab.acoustic, 130, y) < acousticLevelDb(session->lab.acoustic, 130, dark) || dark == 1) dark = y;
    }
    selectTool(kProbeTool);
    // The bright probe goes first, and that order carries through: first line in the panel, column
    // 5 in the file, with the dark one in the second line and column 6.
    click({130, bright});
    click({130, dark});
    ticks(6);
    // Still fringes: a second later the bands are where they were.
    const double brightDb = readCell(*session, {130, bright}).value;
    const double darkDb = readCell(*session, {130, dark}).value;
    EXPECT_GE(brightDb - darkDb, 10.0);
    const std::vector<std::string> lines = split(label("benchProbes").toStdString(), '\n');
    ASSERT_EQ(lines.size(), 2u);
    // The number starts after the last colon and space, and std::stod stops at the unit: "Probe 1
    // at cell 130, 58: 72.4 dB" gives 72.4.
    const auto shown = [](const std::string& line) {
        return std::stod(line.substr(line.rfind(": ") + 2));
    };
    EXPECT_GE(shown(lines[0]) - shown(lines[1]), 10.0) << lines[0] << " / " << lines[1];

    const std::filesystem::path csv = folder / "fringes.csv";
    ASSERT_TRUE(window->exportBenchCsv(QString::fromStdString(csv.string())));
    const std::vector<std::string> rows = split(readText(csv), '\n');
    // At least one row, not an exact count, since ticks() may run past the number asked for.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "tick,time,pickup_left,pickup_right,peak,level_130_" + std::to_string(bright) +
                           ",level_130_" + std::to_string(dark));
    const std::vector<std::string> last = split(rows.back(), ',');
    EXPECT_GE(std::stod(last[5]) - std::stod(last[6]), 10.0);
}

TEST_F(BenchWindow, SlowMotionFromThePanelRunsThePressureDisplayAStepATick) {
    loadScene(*session, loadDemoScene);
    // No probe is placed in this test, so the panel has to be opened directly to reach its check
    // box.
    window->setBenchOpen(true);
    chooseView(ViewKind::AcousticPressure);
    panel()->findChild<QCheckBox*>(QStringLiteral("slowMotionBox"))->click();
    EXPECT_TRUE(session->clock.slowMotion);
    const long long steps = acousticStepCount(session->lab.acoustic);
    // Single ticks again, so four ticks must mean exactly four steps; at normal speed each tick
    // takes a whole batch of them.
    for (int t = 0; t < 4; ++t) window->tick();
    EXPECT_EQ(acousticStepCount(session->lab.acoustic), steps + 4);
    // The note is only brought up to date on a refresh, so the window ticks on to one before the
    // text is read.
    ticks(0);
    EXPECT_NE(label("slowMotionNote").indexOf(QStringLiteral("sound is paused")), -1);
}

}  // namespace
}  // namespace varn
