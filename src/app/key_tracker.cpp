#include "app/key_tracker.hpp"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

namespace varn {

namespace {

bool* keyFlag(MoveKeys& keys, int key) {
    switch (key) {
    case Qt::Key_A: return &keys.left;
    case Qt::Key_D: return &keys.right;
    case Qt::Key_W: return &keys.up;
    case Qt::Key_S: return &keys.down;
    default: return nullptr;
    }
}

}  // namespace

bool isChord(const QKeyEvent& event) {
    return event.modifiers().testFlag(Qt::ControlModifier);
}

KeyTracker::KeyTracker(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KeyTracker::~KeyTracker() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        // Auto-repeat arrives as release + press pairs; the key stays held.
        if (key->isAutoRepeat()) break;
        // A press starts walking only as a key of its own: S in Ctrl+S saves,
        // and a letter typed into a dialog's field is text. A release always
        // ends it, wherever it arrives.
        if (press && (isChord(*key) || QApplication::activeModalWidget() != nullptr)) break;
        if (bool* flag = keyFlag(keys_, key->key())) *flag = press;
        break;
    }
    case QEvent::ApplicationDeactivate:
        // The release of a key held while another application takes the
        // keyboard never reaches us.
        clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace varn
