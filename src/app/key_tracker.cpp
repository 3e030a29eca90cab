#include "app/key_tracker.hpp"

#include <QCoreApplication>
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
        // Auto-repeat arrives as release + press pairs; the key stays held.
        if (!key->isAutoRepeat()) {
            if (bool* flag = keyFlag(keys_, key->key())) {
                *flag = event->type() == QEvent::KeyPress;
            }
        }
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
