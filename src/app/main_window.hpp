#pragma once
// The program's one top-level window: the sidebar's fifteen controls, the
// 33 ms tick, the movement keys, the scene buttons and the whole-frame paint.

#include <array>

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include "app/controls.hpp"
#include "app/hover_sound.hpp"
#include "app/interaction_state.hpp"
#include "app/key_tracker.hpp"
#include "render/field_geometry.hpp"
#include "render/qt_frame.hpp"
#include "scene/presets.hpp"

class QComboBox;
class QSlider;
class QCheckBox;

namespace varn {

struct SidebarControl;
struct Session;

inline constexpr int kTickMilliseconds = 33;

class MainWindow : public QWidget, public Controls {
    Q_OBJECT
public:
    // Builds the fonts and controls, loads the Demo scene and starts the timer.
    MainWindow(Session& session, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Controls: read at the moment of use, never cached.
    int pickerSelection(ControlId picker) const override;
    double sliderValue(ControlId slider, double lo, double hi) const override;
    ToolKind currentTool() const;

    // The listener scope's stand-in, which carries its name and description.
    QWidget* scopeAccessible() const { return scopeAccessible_; }

    // One of the fifteen sidebar controls by id, or null.
    QWidget* control(int id) const;
    // The id of a sidebar control, 0 for anything else (the window included).
    int controlId(const QObject* object) const;
    bool isProgramControl(const QObject* object) const { return controlId(object) != 0; }

    const ViewGeometry& view() const { return view_; }
    // Guarded by SceneLock.
    InteractionState& interaction() { return interaction_; }
    const LabFonts& fonts() const { return fonts_; }
    KeyTracker& keyTracker() { return keys_; }
    QTimer& tickTimer() { return timer_; }
    HoverSound& hoverSound() { return hoverSound_; }

    // One timer tick: sliders and held keys in, one step, repaint requests out.
    void tick();
    // Composes the whole client area as the next paint would show it.
    const QImage& composeFrame();
    // Stops the tick; the fonts go with the window.
    void stopTimer() { timer_.stop(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // comboKeyFilter, installed on both pickers.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createScopeAccessible();
    QSlider* createSlider(const SidebarControl& control);
    QComboBox* createPicker(const SidebarControl& control);
    void registerControl(QWidget* widget, ControlId id, const char* name);
    void onMovementKey();
    void loadScene(ScenePreset preset);
    // The field view as a repaint region: the view, its frame band and the
    // markers that overhang its edges.
    QRect fieldRepaintRect() const;
    QRect statusRepaintRect() const;
    // What the scope shows now; under SceneLock (the listener).
    ScopeState scopeState() const;

    // Pointer events in client coordinates, one place each; the pointer
    // tools and the cell menu attach here.
    void pointerDown(QPoint point);
    void pointerMove(QPoint point);
    void pointerUp(QPoint point);
    void rightPress(QPoint point);
    // A move at `point` with the sidebar control `controlUnderPoint` (or 0) beneath it.
    void pointerMoveOver(QPoint point, int controlUnderPoint);
    // The sidebar control under a client point, 0 for none.
    int controlAt(QPoint point) const;

    Session& session_;
    ViewGeometry view_;
    InteractionState interaction_;
    LabFonts fonts_;
    KeyTracker keys_;
    QTimer timer_;
    QImage frame_;
    HoverSound hoverSound_;

    QComboBox* toolPicker_ = nullptr;
    QComboBox* materialPicker_ = nullptr;
    QCheckBox* muteBox_ = nullptr;
    // Stands where the frame paints the listener scope, for assistive
    // technology only: it paints nothing and lets the pointer through.
    QWidget* scopeAccessible_ = nullptr;
    std::array<QWidget*, kDemoButton - kToolPicker + 1> controls_{};
};

}  // namespace varn
