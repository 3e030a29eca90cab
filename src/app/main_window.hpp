#pragma once
// The program's one top-level window: the sidebar's controls, the 33 ms
// tick, the keys (movement, pause and step), the scene buttons and the
// frame, repainted where it changed; scene files (open, save, drop) and
// undo and redo of the edits.

#include <array>
#include <string>

#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/bench.hpp"
#include "app/controls.hpp"
#include "app/hover_sound.hpp"
#include "app/interaction_state.hpp"
#include "app/key_tracker.hpp"
#include "app/undo_history.hpp"
#include "render/field_geometry.hpp"
#include "render/qt_frame.hpp"
#include "render/qt_frame_composer.hpp"
#include "scene/presets.hpp"
#include "scene/scene_file.hpp"

class QComboBox;
class QSlider;
class QCheckBox;
class QKeyEvent;
class QCloseEvent;

namespace varn {

namespace testing {
struct MainWindowProbe;
}  // namespace testing

struct SidebarControl;
struct Session;
class BenchPanel;

inline constexpr int kTickMilliseconds = 33;

// The program's look for its native controls, dialogs and message boxes:
// Fusion with a dark palette from the painted frame's colours, whatever the
// desktop's theme, so no light control sits on the dark panel.
void applyLabLook();

// The settings the window keeps between runs (~/.config/varn-lab/varn-lab.conf).
inline constexpr char kSettingsFolder[] = "varn-lab";
inline constexpr char kSettingsName[] = "varn-lab";

// Where a session ended by SIGTERM keeps unsaved edits: recovery.varn.json
// in the program's data folder (~/.local/share/varn-lab).
QString recoveryFilePath();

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

    // One of the sidebar controls by id, or null.
    QWidget* control(int id) const;
    // The id of a sidebar control, 0 for anything else (the window included).
    int controlId(const QObject* object) const;
    bool isProgramControl(const QObject* object) const { return controlId(object) != 0; }

    HoverSound& hoverSound() { return hoverSound_; }
    // The hover sound's switch: the sidebar's right-click menu, kept between
    // runs in the program's settings. Mute silences it too.
    bool hoverSoundOn() const { return hoverSoundOn_; }
    void setHoverSoundOn(bool on);

    // One timer tick: sliders and held keys in, one step, repaint requests out.
    void tick();
    // Opens at the preferred size, or the largest that fits the screen's free area.
    void fitToScreen();
    // The field view's stand-in for screen readers; its description is the status text.
    QWidget* fieldAccessible() const { return fieldAccessible_; }
    // The window's size and position as the user left them, kept in the
    // settings at the end of a run and taken at the next start in place of
    // fitToScreen's. Returns whether there was one to take.
    void rememberGeometry() const;
    bool restoreRememberedGeometry();
    // Stops the tick; the fonts go with the window.
    void stopTimer() { timer_.stop(); }

    // Scene files. Opening replaces the scene as one undoable step and moves
    // the atmosphere sliders to the file's values; a file that cannot be
    // read or is not a scene is refused with a message box naming where and
    // why, and changes nothing. A file that names a view switches to it in
    // the same step. Returns whether the scene was opened.
    bool openFile(const QString& path);
    // Writes the scene, with the atmosphere the sliders set, to `path`; a
    // failure shows in a message box. A saved or opened file becomes the one
    // Save writes to.
    bool saveFile(const QString& path);
    // Ctrl+O, Ctrl+S and Ctrl+Shift+S: the same through a file dialog (Save
    // asks only while no file has been chosen).
    // Both return whether the scene was written (false when the dialog was
    // cancelled or the write failed).
    void openWithDialog();
    bool save();
    bool saveAs();
    // Ctrl+E: the Experiments... dialog (experiments_dialog.hpp), window-modal
    // and not waited on; choosing one opens its file as openFile does.
    void openExperiments();
    // The file Save writes to; empty until one is opened or saved.
    const QString& filePath() const { return filePath_; }
    // The program's start: opens the file named on the command line, if
    // any, in place of the Demo scene, as no step to undo.
    void openAtStart(const QString& path);

    // The lab bench's panel at the right of the field: opened by the Bench
    // button and by the bench's tools, closed by its Close button. The window
    // grows by the panel's width while it is open, so the field keeps its size.
    void setBenchOpen(bool open);
    bool benchOpen() const { return benchOpen_; }
    // The bench's values of the last ten seconds as CSV, and the field as
    // shown as a PNG, each to a file chosen in a dialog (or `path` when given).
    bool exportBenchCsv(const QString& path);
    bool saveFieldPicture(const QString& path);

    // Whether the scene differs from the one last saved or opened (from the
    // start-up scene while none was): any step kept in the undo history since
    // then that undo has not taken back, or an atmosphere slider moved.
    // Walking the listener is navigation, not an edit, as it is for undo.
    bool hasUnsavedEdits() const;
    // The session is ending (SIGTERM at a logout): no question, but unsaved
    // edits are written to `recoveryPath` first. Returns whether a recovery
    // file was written. Closing afterwards asks nothing.
    bool endForLogout(const QString& recoveryPath);
    bool endingForLogout() const { return closingWithoutAsking_; }
    // At start-up: a recovery file left by endForLogout is offered back
    // ("Reopen the scene you had not saved?"). Yes opens it as a scene with
    // no file and unsaved edits; either answer removes it, but a logout
    // while the question is up keeps it. Returns whether it was reopened.
    bool offerRecovery(const QString& recoveryPath);

    // Ctrl+Z; Ctrl+Shift+Z and Ctrl+Y.
    void undo();
    void redo();
    // The atmosphere sliders' positions now.
    AtmosphereSliders atmosphereSliders() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // With unsaved edits: Save, Discard or Cancel.
    void closeEvent(QCloseEvent* event) override;
    // The hover on every control; the keys a focused picker must not take.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window tests' view of the state below; nothing else reads it.
    friend struct testing::MainWindowProbe;

    // What the frame shows now, with the scope the next composition reads.
    FrameContext frameContext();
    FrameInputs frameInputs(const FrameContext& context) const;
    void createControls();
    void createScopeAccessible();
    // Over the scope's place in the view, hidden while it has none.
    void placeScopeAccessible();
    QSlider* createSlider(const SidebarControl& control);
    QComboBox* createPicker(const SidebarControl& control);
    QCheckBox* createCheckbox(const SidebarControl& control);
    void registerControl(QWidget* widget, const SidebarControl& control);
    void createFieldAccessible();
    void updateFieldDescription();
    // The slider's value with its unit: tooltip and accessible description.
    void showSliderValue(QSlider* slider, ControlId id);
    // The slider's tooltip gone now, not after its fade.
    static void hideToolTipNow();
    void onMovementKey();
    // Space and period; false for any other key.
    bool onClockKey(const QKeyEvent& event);
    void loadScene(ScenePreset preset);
    // The visible-waves box's one way into the session.
    void setView(int item);  // a ViewKind
    void followView();
    // The width the field and sidebar lay out in: the client's, less the bench.
    int layoutWidth() const;
    void placeBench();
    // The probes' and the line's readings, on the field and in the panel;
    // at the status line's pace, so a number stands still long enough to read.
    void refreshBench();
    // Takes a bench tool's release from the pointer state.
    void takeBenchGesture();
    void createBench();
    void onButton(ControlId id);
    void createShortcuts();
    void setAtmosphereSliders(const AtmosphereSliders& sliders);
    // Undo or redo, by the history's function for it.
    void travel(bool (UndoHistory::*direction)(Session&, AtmosphereSliders&));
    // A modal dialog is about to take the keyboard, or has just let it go:
    // no key held before or inside it may keep the listener walking.
    void forgetHeldKeys() { keys_.clear(); }
    QString askExportPath(const QString& caption, const QString& name, const QString& filter);
    // The scene as a file keeps it: the atmosphere the sliders set, the notes.
    Scene sceneToSave(SceneNotes& notes) const;
    // The scene now is the one on disk (saved or opened).
    void markSaved();
    // The file's name and the modified mark, or the program's caption while no file is open.
    void refreshTitle();
    void showFileError(const QString& title, const QString& path, const std::string& why);
    // Says why a placed source did not appear: the scene holds kMaxSources.
    void showSourceLimit();
    // The field view as a repaint region: the view, its frame band and the
    // markers that overhang its edges.
    QRect fieldRepaintRect() const;
    QRect statusRepaintRect() const;
    // The status line takes the values of now: every sixth
    // tick and whenever it is repainted on request.
    void refreshStatus();
    // Refreshes the status line and repaints the whole window.
    void repaintAll();
    // Composes what changed and returns it (client pixels).
    QRegion composeChanges();
    // Asks the screen for `changed` (client pixels).
    void showChanges(const QRegion& changed);
    // What the scope shows now.
    ScopeState scopeState() const;
    // The stand-in's description follows the scope's state, set when it changes.
    void describeScope(ScopeState state);

    // Pointer events in client coordinates, one place each; the pointer
    // tools and the cell menu attach here.
    void pointerDown(QPoint point);
    void pointerMove(QPoint point);
    void pointerUp(QPoint point);
    void rightPress(QPoint point);
    // The sidebar's background menu: the hover sound's switch.
    void openSidebarMenu(QPoint point);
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
    FrameComposer composer_;
    StatusValues status_;  // what the status line shows
    HoverSound hoverSound_;
    UndoHistory history_;
    QString filePath_;
    // The history's state and the sliders when the scene was last saved or opened.
    std::uint64_t savedState_ = 0;
    AtmosphereSliders savedSliders_;
    bool closingWithoutAsking_ = false;
    bool hoverSoundOn_ = true;
    // The notes of the file opened last (an experiment's title, explanation,
    // things to try and view), written back when it is saved.
    SceneNotes notes_;
    BenchPanel* bench_ = nullptr;
    bool benchOpen_ = false;
    BenchRecording recording_;
    long long ticks_ = 0;
    std::vector<ProbeMark> probeMarks_;

    QComboBox* toolPicker_ = nullptr;
    QComboBox* materialPicker_ = nullptr;
    QComboBox* viewPicker_ = nullptr;
    bool isPicker(const QObject* watched) const;
    // Stands where the frame paints the listener scope, for assistive
    // technology only: it paints nothing and lets the pointer through.
    QWidget* scopeAccessible_ = nullptr;
    ScopeState describedScope_ = ScopeState::NoAudio;
    std::array<QWidget*, kControlCount> controls_{};
    QWidget* fieldAccessible_ = nullptr;
};

}  // namespace varn
