#pragma once
// The lab bench's panel beside the field: the listener's and the probes'
// readings, the graph along the measuring line, slow motion and the exports.
// It shows what the window hands it and says what the person asked for; the
// window does the rest.

#include <QString>
#include <QWidget>

#include "render/qt_line_graph.hpp"

class QCheckBox;
class QLabel;
class QPushButton;

namespace varn {

// How wide the panel is; the window grows by this while it is open.
inline constexpr int kBenchPanelWidth = 320;

struct BenchPanelState {
    QString listener;       // "Listener: 72.4 dB"
    QString probes;         // one line per probe, or how to place one
    QString lineCaption;    // what the graph shows, or how to draw a line
    LineGraph graph;
    bool slowMotion = false;
    QString slowMotionNote; // why there is no sound, or where slow motion works
};

class LineGraphView : public QWidget {
    Q_OBJECT
public:
    explicit LineGraphView(QWidget* parent);
    void setGraph(LineGraph graph);
    const LineGraph& graph() const { return graph_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LineGraph graph_;
};

class BenchPanel : public QWidget {
    Q_OBJECT
public:
    explicit BenchPanel(QWidget* parent);
    void show(const BenchPanelState& state);

signals:
    void closeRequested();
    void slowMotionToggled(bool on);
    void exportCsvRequested();
    void savePictureRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* listener_ = nullptr;
    QLabel* probes_ = nullptr;
    QLabel* lineCaption_ = nullptr;
    LineGraphView* graph_ = nullptr;
    QCheckBox* slowMotion_ = nullptr;
    QLabel* slowMotionNote_ = nullptr;
};

}  // namespace varn
