#pragma once
// Which of the movement keys are held, for the whole application: an event
// filter on the application sees every press and release before any widget
// does, so the state is right whichever control has the focus. Unlike a poll
// of the physical keys, it leaves out chords with Ctrl (Ctrl+S saves, it does
// not step the listener down) and presses made while a modal dialog has the
// keyboard; and the window forgets every key when such a dialog opens, since
// the release may never reach it.

#include <QObject>

#include "scene/entities.hpp"

class QKeyEvent;

namespace varn {

// A key pressed together with Ctrl: a command, never a movement.
bool isChord(const QKeyEvent& event);

class KeyTracker : public QObject {
    Q_OBJECT
public:
    // Installs itself on the running QCoreApplication.
    explicit KeyTracker(QObject* parent = nullptr);
    ~KeyTracker() override;

    MoveKeys held() const { return keys_; }
    // Forgets every key, as when the application loses the keyboard.
    void clear() { keys_ = MoveKeys{}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MoveKeys keys_;
};

}  // namespace varn
