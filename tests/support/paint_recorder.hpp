#pragma once
// Records the region of every paint a widget receives, while installed as
// its event filter.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

namespace varn::testing {

struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace varn::testing
