#pragma once
// Which of the movement keys are physically held, for the whole application:
// an event filter on the application sees every press and release before any
// widget does, so the state is right whichever control has the focus.

#include <QObject>

#include "scene/entities.hpp"

namespace varn {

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
