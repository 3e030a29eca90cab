/*
 * Builds the bench's side panel from Qt widgets and keeps it in step with the state it is handed.
 * State comes in through show, which copies it into the labels, the check box and the graph;
 * clicks go out as signals, and only the check box changes by itself. The graph widget keeps its
 * own copy of the line graph and draws it whenever Qt asks for a paint.
 */
#include "app/bench_panel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "render/qt_palette.hpp"

namespace varn {

LineGraphView::LineGraphView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lineGraph"));
    setAccessibleName(QStringLiteral("Line graph"));
    setMinimumHeight(220);
}

void LineGraphView::setGraph(LineGraph graph) {
    graph_ = std::move(graph);
    // Only schedules a repaint; the drawing happens later in paintEvent, which is why the graph is
    // kept as a member.
    update();
}

void LineGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLineGraph(painter, rect(), font(), graph_);
}

namespace {

QLabel* textLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

BenchPanel::BenchPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("benchPanel"));
    setAccessibleName(QStringLiteral("Bench"));
    setAutoFillBackground(false);
    // Child widgets inherit this palette, so the labels made below take the text colour without
    // each setting it.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(kGroupLabelColour));
    setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Bench"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("benchClose"));
    close->setToolTip(QStringLiteral("Closes the bench; the probes and the line stay"));
    top->addWidget(title);
    top->addStretch();
    top->addWidget(close);
    layout->addLayout(top);

    listener_ = textLabel(this, "benchListener");
    probes_ = textLabel(this, "benchProbes");
    lineCaption_ = textLabel(this, "benchLine");
    graph_ = new LineGraphView(this);
    layout->addWidget(listener_);
    layout->addWidget(probes_);
    layout->addSpacing(6);
    layout->addWidget(lineCaption_);
    // The stretch factor hands the panel's spare height to the graph, while the labels keep the
    // height their text needs.
    layout->addWidget(graph_, 1);

    slowMotion_ = new QCheckBox(QStringLiteral("Slow motion"), this);
    slowMotion_->setObjectName(QStringLiteral("slowMotionBox"));
    slowMotion_->setToolTip(QStringLiteral(
        "In the Acoustic pressure view, runs the field at one step a tick, about 1/400 of real "
        "time, so a wavefront can be followed by eye. The sound pauses meanwhile."));
    slowMotionNote_ = textLabel(this, "slowMotionNote");
    layout->addWidget(slowMotion_);
    layout->addWidget(slowMotionNote_);

    auto* exports = new QHBoxLayout;
    auto* csv = new QPushButton(QStringLiteral("Export CSV\u2026"), this);
    csv->setObjectName(QStringLiteral("exportCsvButton"));
    csv->setToolTip(QStringLiteral("Writes the probes' and the line's values of the last ten seconds to a CSV file"));
    auto* png = new QPushButton(QStringLiteral("Save picture\u2026"), this);
    png->setObjectName(QStringLiteral("savePictureButton"));
    png->setToolTip(QStringLiteral("Writes the field as it is shown to a PNG file"));
    exports->addWidget(csv);
    exports->addWidget(png);
    layout->addLayout(exports);

    connect(close, &QPushButton::clicked, this, &BenchPanel::closeRequested);
    // clicked comes from the person only; toggled would also fire when show calls setChecked, and
    // would send the state straight back to the window.
    connect(slowMotion_, &QCheckBox::clicked, this, &BenchPanel::slowMotionToggled);
    connect(csv, &QPushButton::clicked, this, &BenchPanel::exportCsvRequested);
    connect(png, &QPushButton::clicked, this, &BenchPanel::savePictureRequested);
}

// This overload hides QWidget::show() for callers that hold a BenchPanel; they make the panel
// visible with setVisible or a qualified QWidget::show.
void BenchPanel::show(const BenchPanelState& state) {
    const auto set = [](QLabel* label, const QString& text) {
        // An unchanged text is left alone, so the label is not laid out again and text selected in
        // it for copying stays selected.
        if (label->text() != text) label->setText(text);
    };
    set(listener_, state.listener);
    set(probes_, state.probes);
    set(lineCaption_, state.lineCaption);
    set(slowMotionNote_, state.slowMotionNote);
    // A hidden label takes no room in the layout, so an empty note leaves no gap above the export
    // buttons.
    slowMotionNote_->setVisible(!state.slowMotionNote.isEmpty());
    if (slowMotion_->isChecked() != state.slowMotion) slowMotion_->setChecked(state.slowMotion);
    // Handed over without a comparison, so each call of show repaints the graph.
    graph_->setGraph(state.graph);
}

void BenchPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(kPanelColour));
    painter.setPen(QColor(kSeparatorColour));
    painter.drawLine(0, 0, 0, height());
}

}  // namespace varn
