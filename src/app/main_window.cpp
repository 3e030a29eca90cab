#include "app/main_window.hpp"

#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QBuffer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSettings>
#include <QMenu>
#include <QAction>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "app/bench_panel.hpp"
#include "app/cell_menu.hpp"
#include "app/experiments_dialog.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "app/tick.hpp"
#include "app/undoable_edits.hpp"
#include "app/window_fit.hpp"
#include "render/acoustic_colours.hpp"
#include "render/qt_rect.hpp"
#include "scene/scene_file.hpp"
#include "sim/acoustic_field.hpp"
#include "base/number_text.hpp"
#include "base/safe_file.hpp"
#include "base/slider_mapping.hpp"

namespace varn {

namespace {

bool isMovementKey(int key) {
    return key == Qt::Key_A || key == Qt::Key_D || key == Qt::Key_S || key == Qt::Key_W;
}

// A key event as the pickers see it: the key, or the character typed, in
// either case.
bool isMovementKeyEvent(const QKeyEvent& event) {
    if (isMovementKey(event.key())) return true;
    const QString text = event.text().toUpper();
    return text == u"A" || text == u"D" || text == u"S" || text == u"W";
}

bool isActivateKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Largest marker radius: markers centred on the view's edge reach this far out.
constexpr int kMarkerOverhang = 8;

constexpr char kSceneFileSuffix[] = ".varn.json";

constexpr char kHoverSoundKey[] = "hoverSound";

constexpr char kLastFolderKey[] = "lastFolder";
constexpr char kGeometryKey[] = "windowGeometry";

QSettings* newSettings() {
    return new QSettings(QString::fromLatin1(kSettingsFolder), QString::fromLatin1(kSettingsName));
}

// Where the file dialogs open: the folder of the file chosen last in any of
// them, kept between runs; empty (the working folder) until there is one.
QString lastFolder() {
    const std::unique_ptr<QSettings> settings(newSettings());
    const QString folder = settings->value(QString::fromLatin1(kLastFolderKey)).toString();
    return QFileInfo(folder).isDir() ? folder : QString();
}

// `name` in the last folder, or `name` alone.
QString inLastFolder(const QString& name) {
    const QString folder = lastFolder();
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

void rememberFolderOf(const QString& chosen) {
    if (chosen.isEmpty()) return;
    const std::unique_ptr<QSettings> settings(newSettings());
    settings->setValue(QString::fromLatin1(kLastFolderKey), QFileInfo(chosen).absolutePath());
}

// The sidebar's right edge as painted, where the field's frame band begins.
constexpr int kSidebarMenuRight = kSidebarWidth;

QString programCaption() { return QStringLiteral("VARN Acoustic Lab \u2014 Wave Tracing Sandbox"); }
constexpr char kSceneFileFilter[] = "VARN scenes (*.varn.json)";

// The one scene file among dropped URLs, or an empty string.
QString droppedSceneFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return path.endsWith(QLatin1String(kSceneFileSuffix)) ? path : QString();
}

}  // namespace

MainWindow::MainWindow(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), keys_(this), timer_(this) {
    setWindowTitle(programCaption());
    // Every paint covers its whole region from the frame: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setWindowIcon(QIcon(QStringLiteral(":/icons/varn-lab.svg")));

    {
        const std::unique_ptr<QSettings> settings(newSettings());
        hoverSoundOn_ = settings->value(QString::fromLatin1(kHoverSoundKey), true).toBool();
    }
    createControls();
    createShortcuts();
    const ClientSize minimum = minimumClientSize(widestStatusTextWidth(fonts_), sidebarTextsBottom(fonts_));
    setMinimumSize(minimum.width, minimum.height);
    resize(kPreferredClientSize.width, kPreferredClientSize.height);
    createFieldAccessible();
    createScopeAccessible();
    createBench();
    varn::loadScene(session_, loadDemoScene);
    refreshStatus();

    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &MainWindow::tick);
    updateFieldDescription();
    timer_.start();
    setFocus();
    markSaved();
}

void applyLabLook() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette colours;
    const QColor panel(kPanelColour);
    const QColor base(kStatusBackColour);
    const QColor text(kTitleColour);
    const QColor button(kMeterBackColour);
    const QColor dim(kSubtitleColour);
    colours.setColor(QPalette::Window, panel);
    colours.setColor(QPalette::WindowText, QColor(kGroupLabelColour));
    colours.setColor(QPalette::Base, base);
    colours.setColor(QPalette::AlternateBase, panel);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::PlaceholderText, dim);
    colours.setColor(QPalette::Button, button);
    colours.setColor(QPalette::ButtonText, text);
    colours.setColor(QPalette::BrightText, QColor(kMeterLoudColour));
    colours.setColor(QPalette::Highlight, QColor(kHoverColour).lighter(130));
    colours.setColor(QPalette::HighlightedText, text);
    colours.setColor(QPalette::Light, QColor(kSeparatorColour).lighter(130));
    colours.setColor(QPalette::Midlight, QColor(kSeparatorColour));
    colours.setColor(QPalette::Mid, QColor(kStatusEdgeColour));
    colours.setColor(QPalette::Dark, QColor(kBackgroundColour));
    colours.setColor(QPalette::Shadow, QColor(Qt::black));
    colours.setColor(QPalette::ToolTipBase, QColor(kTooltipBoxColour));
    colours.setColor(QPalette::ToolTipText, QColor(kTooltipTextColour));
    colours.setColor(QPalette::Link, QColor(kBenchLineColour));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        colours.setColor(QPalette::Disabled, role, dim.darker(130));
    }
    QApplication::setPalette(colours);
}

QString recoveryFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recovery.varn.json");
}

MainWindow::~MainWindow() = default;

void MainWindow::fitToScreen() {
    const QScreen* where = screen();
    if (where == nullptr) return;
    const QRect available = where->availableGeometry();
    const QSize least = minimumSize();
    const ClientSize size = startClientSize({available.width(), available.height()},
                                            {least.width(), least.height()});
    resize(size.width, size.height);
}

void MainWindow::createFieldAccessible() {
    // The field is painted by the window; this empty child stands over it so
    // that a screen reader finds it. It paints nothing and the pointer goes
    // through it to the window.
    fieldAccessible_ = new QWidget(this);
    fieldAccessible_->setObjectName(QStringLiteral("fieldView"));
    fieldAccessible_->setAttribute(Qt::WA_TransparentForMouseEvents);
    fieldAccessible_->setFocusPolicy(Qt::NoFocus);
    fieldAccessible_->setAccessibleName(QStringLiteral("Field"));
}

void MainWindow::updateFieldDescription() {
    const QString text = QString::fromStdString(statusText(status_));
    if (fieldAccessible_ != nullptr && fieldAccessible_->accessibleDescription() != text) {
        fieldAccessible_->setAccessibleDescription(text);
    }
}

void MainWindow::showSliderValue(QSlider* slider, ControlId id) {
    const SidebarControl& row = sidebarControl(id);
    const QString value = QString::fromStdString(sliderValueText(id, controlValue(*this, id)));
    // The accessible name stays what the slider sets; the description
    // carries the value with its unit.
    slider->setAccessibleDescription(value);
    const QString tip = *row.tooltip != '\0'
                            ? value + QLatin1Char('\n') + QString::fromUtf8(row.tooltip)
                            : value;
    slider->setToolTip(tip);
    // Live while dragged, and while the pointer rests on it (the wheel) or
    // the keyboard moves it.
    if (slider->isSliderDown() || slider->underMouse() || slider->hasFocus()) {
        const QPoint at = slider->underMouse() ? QCursor::pos()
                                                : slider->mapToGlobal(slider->rect().bottomLeft());
        QToolTip::showText(at, tip, slider);
    }
}

void MainWindow::hideToolTipNow() {
    // QToolTip::hideText() lets the tip fade for 300 ms, and a click the
    // pointer meant for the next control lands on it meanwhile: the tip goes
    // at once when the pointer leaves its slider.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) top->hide();
    }
}

void MainWindow::registerControl(QWidget* widget, const SidebarControl& control) {
    const ControlId id = control.id;
    widget->setObjectName(QString::fromLatin1(control.objectName));
    widget->setProperty("controlId", static_cast<int>(id));
    // What a screen reader calls it: the text it shows or, for pickers and
    // sliders, what it sets.
    widget->setAccessibleName(QString::fromUtf8(control.label));
    if (*control.tooltip != '\0') {
        widget->setToolTip(QString::fromUtf8(control.tooltip));
        // A picker's accessible name is its current item (Qt's combo box
        // reports that), so its description says what it picks.
        const QString what = QString::fromUtf8(control.tooltip);
        widget->setAccessibleDescription(control.kind == ControlKind::Picker
                                             ? QString::fromUtf8(control.label) + QStringLiteral(": ") + what
                                             : what);
    }
    widget->setFont(fonts_.labelFont);
    // Each control paints its whole rectangle, hiding what the frame drew beneath.
    widget->setAutoFillBackground(true);
    // Tab reaches every control, but a click leaves the keyboard with the
    // window. A focused control hands A/D/W/S, Space and period to the window
    // (see eventFilter), so they act whatever has the focus.
    widget->setFocusPolicy(Qt::TabFocus);
    // The controls get their own pointer events; the window watches them for
    // the hover highlight.
    widget->installEventFilter(this);
    controls_[static_cast<std::size_t>(id - kFirstControlId)] = widget;
}

QSlider* MainWindow::createSlider(const SidebarControl& control) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    registerControl(slider, control);
    slider->setRange(0, kSliderPositions);
    slider->setValue(control.start);
    slider->setGeometry(control.rect.x, control.rect.y, control.rect.width, control.rect.height);
    // Sliders are read when their values are needed; a move only repaints
    // and rewrites the value shown.
    connect(slider, &QSlider::valueChanged, this, [this, slider, id = control.id] {
        showSliderValue(slider, id);
        update(fieldRepaintRect());
    });
    connect(slider, &QSlider::sliderPressed, this,
            [this, slider, id = control.id] { showSliderValue(slider, id); });
    showSliderValue(slider, control.id);
    return slider;
}

QComboBox* MainWindow::createPicker(const SidebarControl& control) {
    auto* picker = new QComboBox(this);
    for (const char* item : control.items) picker->addItem(QString::fromUtf8(item));
    picker->setCurrentIndex(control.start);
    registerControl(picker, control);
    // A picker takes the keyboard when clicked, so typing selects an item.
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->setGeometry(control.rect.x, control.rect.y, control.rect.width,
                        std::min(picker->sizeHint().height(), control.rect.height));
    picker->installEventFilter(this);
    connect(picker, &QComboBox::currentIndexChanged, this, [this] { repaintAll(); });
    return picker;
}

QCheckBox* MainWindow::createCheckbox(const SidebarControl& control) {
    auto* box = new QCheckBox(QString::fromUtf8(control.label), this);
    box->setGeometry(control.rect.x, control.rect.y, control.rect.width, control.rect.height);
    registerControl(box, control);
    // clicked, not toggled: only the user's click acts, so the box can be set
    // to match the session without acting again.
    if (control.id == kMuteBox) {
        connect(box, &QCheckBox::clicked, this, [this](bool checked) {
            session_.audio.muted.store(checked);
            refreshStatus();
            update(statusRepaintRect());
        });
    }
    return box;
}

namespace {

// What each of the five buttons loads; Clear loads the empty scene.
ScenePreset presetOf(ControlId button) {
    switch (button) {
        case kOpenButton: return &loadOpenScene;
        case kRoomButton: return &loadRoomScene;
        case kCorridorButton: return &loadCorridorScene;
        case kDemoButton: return &loadDemoScene;
        case kClearButton:
        default: return &clearScene;
    }
}

}  // namespace

void MainWindow::createControls() {
    fonts_ = makeLabFonts();

    for (const SidebarControl& control : kSidebarControls) {
        const ControlRect& r = control.rect;
        switch (control.kind) {
            case ControlKind::Picker: {
                QComboBox* picker = createPicker(control);
                if (control.id == kToolPicker) toolPicker_ = picker;
                if (control.id == kMaterialPicker) materialPicker_ = picker;
                if (control.id == kViewPicker) {
                    viewPicker_ = picker;
                    // activated, not currentIndexChanged: only the user's
                    // choice acts, so undo can set the picker to match.
                    connect(picker, &QComboBox::activated, this, &MainWindow::setView);
                }
                break;
            }
            case ControlKind::Slider:
                createSlider(control);
                break;
            case ControlKind::Checkbox:
                createCheckbox(control);
                break;
            case ControlKind::Button: {
                auto* button = new QPushButton(QString::fromUtf8(control.label), this);
                button->setGeometry(r.x, r.y, r.width, r.height);
                registerControl(button, control);
                connect(button, &QPushButton::clicked, this, [this, id = control.id] { onButton(id); });
                break;
            }
        }
    }
}

void MainWindow::onButton(ControlId id) {
    if (id == kExperimentsButton) {
        openExperiments();
    } else if (id == kBenchButton) {
        setBenchOpen(!benchOpen_);
    } else {
        loadScene(presetOf(id));
    }
}

void MainWindow::createScopeAccessible() {
    scopeAccessible_ = new QWidget(this);
    scopeAccessible_->setObjectName(QStringLiteral("listenerScope"));
    placeScopeAccessible();
    scopeAccessible_->setAttribute(Qt::WA_TransparentForMouseEvents);
    scopeAccessible_->setFocusPolicy(Qt::NoFocus);
    scopeAccessible_->setAccessibleName(QStringLiteral("Listener scope"));
    describeScope(ScopeState::NoAudio);
}

void MainWindow::placeScopeAccessible() {
    if (scopeAccessible_ == nullptr) return;
    // Where the frame paints the scope, so a screen reader points at it.
    const std::optional<Rect>& place = view_.scopeRect;
    if (place) scopeAccessible_->setGeometry(toQRect(*place));
    scopeAccessible_->setVisible(place.has_value());
}

void MainWindow::describeScope(ScopeState state) {
    describedScope_ = state;
    scopeAccessible_->setAccessibleDescription(QString::fromStdString(scopeDescription(state)));
}

ScopeState MainWindow::scopeState() const {
    if (!session_.audio.audioReady.load()) return ScopeState::NoAudio;
    if (!session_.lab.scene.listener.present) return ScopeState::NoListener;
    if (session_.audio.muted.load()) return ScopeState::Muted;
    return ScopeState::Playing;
}

void MainWindow::loadScene(ScenePreset preset) {
    loadSceneUndoable(session_, history_, preset);
    // A built-in scene is no lesson: its notes would be wrong on it.
    notes_ = SceneNotes{};
    repaintAll();
}

void MainWindow::setView(int item) {
    setViewUndoable(session_, history_, static_cast<ViewKind>(item));
    followView();
    update(fieldRepaintRect());
}

bool MainWindow::isPicker(const QObject* watched) const {
    for (const QComboBox* picker : {toolPicker_, materialPicker_, viewPicker_})
        if (watched == picker) return true;
    return false;
}

void MainWindow::createShortcuts() {
    // Window-wide, so they work whichever control has the keyboard.
    const auto bind = [this](const char* keys, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] { (this->*action)(); });
    };
    bind("Ctrl+O", &MainWindow::openWithDialog);
    bind("Ctrl+E", &MainWindow::openExperiments);
    bind("Ctrl+S", &MainWindow::save);
    bind("Ctrl+Shift+S", &MainWindow::saveAs);
    bind("Ctrl+Z", &MainWindow::undo);
    bind("Ctrl+Shift+Z", &MainWindow::redo);
    bind("Ctrl+Y", &MainWindow::redo);
}

AtmosphereSliders MainWindow::atmosphereSliders() const {
    const auto position = [this](ControlId id) {
        const auto* slider = qobject_cast<const QSlider*>(control(id));
        return slider != nullptr ? slider->value() : 0;
    };
    return {position(kTemperatureSlider), position(kHumiditySlider), position(kBoostSlider)};
}

void MainWindow::setAtmosphereSliders(const AtmosphereSliders& sliders) {
    const auto place = [this](ControlId id, int position) {
        if (auto* slider = qobject_cast<QSlider*>(control(id))) slider->setValue(position);
    };
    place(kTemperatureSlider, sliders.temperature);
    place(kHumiditySlider, sliders.humidity);
    place(kBoostSlider, sliders.boost);
}

void MainWindow::showFileError(const QString& title, const QString& path, const std::string& why) {
    forgetHeldKeys();
    // The reader's or writer's own line, after the file's name.
    QMessageBox box(QMessageBox::Warning, title,
                    QStringLiteral("\"%1\": %2").arg(path, QString::fromStdString(why)),
                    QMessageBox::Ok, this);
    box.exec();
    forgetHeldKeys();
}

void MainWindow::showSourceLimit() {
    // Not waited on: the scene goes on running behind it.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("No more sources"),
                                QStringLiteral("The scene already holds %1 sources, as many as it can; "
                                               "delete one to place another.")
                                    .arg(static_cast<qulonglong>(kMaxSources)),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("sourceLimitMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool MainWindow::openFile(const QString& path) {
    // Read into a scene of its own: a refused file never reaches the lab.
    Scene file;
    SceneNotes notes;
    std::string error;
    if (!readSceneFile(path.toStdString(), file, notes, error)) {
        showFileError(QStringLiteral("Cannot open the scene"), path, error);
        return false;
    }
    AtmosphereSliders sliders = atmosphereSliders();
    openSceneUndoable(session_, history_, file, sliders, notes.view);
    setAtmosphereSliders(sliders);
    viewPicker_->setCurrentIndex(static_cast<int>(session_.view.kind));
    followView();
    filePath_ = path;
    notes_ = notes;
    markSaved();
    repaintAll();
    return true;
}

void MainWindow::openExperiments() {
    forgetHeldKeys();
    auto* dialog = new ExperimentsDialog(listExperiments(experimentsFolder()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        forgetHeldKeys();
        const QString path = dialog->chosenPath();
        if (result != QDialog::Accepted || path.isEmpty()) return;
        // An experiment is a lesson to try out, not a file to save over.
        if (openFile(path)) {
            filePath_.clear();
            refreshTitle();
        }
    });
    dialog->open();
}

Scene MainWindow::sceneToSave(SceneNotes& notes) const {
    Scene saved;
    const Scene& scene = session_.lab.scene;
    saved.grid = scene.grid;
    saved.sources = scene.sources;
    saved.listener = scene.listener;
    // The atmosphere the run applies, not the record's value from the last tick.
    saved.atmosphere = atmosphereAt(atmosphereSliders());
    // A lesson's notes go with it; the view it names is the one it is in now.
    notes = notes_;
    if (notes.view != SceneFileView::Unset) {
        notes.view = session_.view.kind == ViewKind::HeatMap        ? SceneFileView::Heat
                     : session_.view.kind == ViewKind::VisibleWaves ? SceneFileView::Waves
                                                                    : SceneFileView::Acoustic;
    }
    return saved;
}

bool MainWindow::saveFile(const QString& path) {
    SceneNotes notes;
    const Scene saved = sceneToSave(notes);
    std::string error;
    if (!saveSceneFile(path.toStdString(), saved, notes, error)) {
        showFileError(QStringLiteral("Cannot save the scene"), path, error);
        return false;
    }
    filePath_ = path;
    markSaved();
    return true;
}

void MainWindow::openWithDialog() {
    forgetHeldKeys();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a scene"), lastFolder(),
                                                      QString::fromLatin1(kSceneFileFilter));
    forgetHeldKeys();
    rememberFolderOf(path);
    if (!path.isEmpty()) openFile(path);
}

bool MainWindow::save() { return filePath_.isEmpty() ? saveAs() : saveFile(filePath_); }

bool MainWindow::saveAs() {
    forgetHeldKeys();
    QFileDialog dialog(this, QStringLiteral("Save the scene"), filePath_.isEmpty() ? lastFolder() : filePath_,
                       QString::fromLatin1(kSceneFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // "room" becomes "room.varn.json".
    dialog.setDefaultSuffix(QStringLiteral("varn.json"));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    forgetHeldKeys();
    if (chosen) rememberFolderOf(dialog.selectedFiles().front());
    return chosen && saveFile(dialog.selectedFiles().front());
}

void MainWindow::openAtStart(const QString& path) {
    if (path.isEmpty()) return;
    if (openFile(path)) {
        // The scene the program starts with, as the Demo is without a file.
        history_.clear();
        markSaved();
    }
}

void MainWindow::rememberGeometry() const {
    const std::unique_ptr<QSettings> settings(newSettings());
    settings->setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
}

bool MainWindow::restoreRememberedGeometry() {
    const std::unique_ptr<QSettings> settings(newSettings());
    const QByteArray geometry = settings->value(QString::fromLatin1(kGeometryKey)).toByteArray();
    // Qt puts a window that would lie off every screen back on one.
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

bool MainWindow::hasUnsavedEdits() const {
    return history_.state() != savedState_ || atmosphereSliders() != savedSliders_;
}

void MainWindow::markSaved() {
    savedState_ = history_.state();
    savedSliders_ = atmosphereSliders();
    refreshTitle();
}

void MainWindow::refreshTitle() {
    if (filePath_.isEmpty()) {
        if (windowTitle() != programCaption()) {
            setWindowModified(false);
            setWindowTitle(programCaption());
        }
        return;
    }
    const QString title = QFileInfo(filePath_).fileName() + QStringLiteral("[*] \u2014 VARN Acoustic Lab");
    if (windowTitle() != title) setWindowTitle(title);
    const bool modified = hasUnsavedEdits();
    if (isWindowModified() != modified) setWindowModified(modified);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closingWithoutAsking_ || !hasUnsavedEdits()) {
        event->accept();
        return;
    }
    forgetHeldKeys();
    const QString what = filePath_.isEmpty()
                             ? QStringLiteral("The scene has changes that are not saved.")
                             : QStringLiteral("\"%1\" has changes that are not saved.")
                                   .arg(QFileInfo(filePath_).fileName());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved changes"), what,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("unsavedChangesMessage"));
    box.setInformativeText(QStringLiteral("Save them before closing?"));
    box.setDefaultButton(QMessageBox::Save);
    const int answer = box.exec();
    forgetHeldKeys();
    // A logout that came while the question was up ends the session anyway;
    // endForLogout has kept the edits.
    const bool close = closingWithoutAsking_ || answer == QMessageBox::Discard ||
                       (answer == QMessageBox::Save && save());
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool MainWindow::endForLogout(const QString& recoveryPath) {
    if (closingWithoutAsking_) return false;
    closingWithoutAsking_ = true;
    if (!hasUnsavedEdits()) return false;
    // No message box: nobody is there to read it.
    QDir().mkpath(QFileInfo(recoveryPath).absolutePath());
    SceneNotes notes;
    const Scene scene = sceneToSave(notes);
    std::string error;
    return saveSceneFile(recoveryPath.toStdString(), scene, notes, error);
}

bool MainWindow::offerRecovery(const QString& recoveryPath) {
    if (!QFileInfo::exists(recoveryPath)) return false;
    forgetHeldKeys();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved scene"),
                    QStringLiteral("Reopen the scene you had not saved?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("recoveryMessage"));
    box.setInformativeText(
        QStringLiteral("The program was ended with changes that were not saved; they were kept."));
    box.setDefaultButton(QMessageBox::Yes);
    const bool reopen = box.exec() == QMessageBox::Yes;
    forgetHeldKeys();
    if (closingWithoutAsking_) return false;  // unanswered: offered again next time
    bool reopened = false;
    if (reopen && openFile(recoveryPath)) {
        // The kept scene is still unsaved work: it has no file of its own,
        // and closing asks until it is saved.
        filePath_.clear();
        history_.clear();
        savedState_ = ~std::uint64_t{0};
        refreshTitle();
        reopened = true;
    }
    // Offered once: the scene is now in the window (and its loss guarded by
    // the close question), or the answer was no.
    QFile::remove(recoveryPath);
    return reopened;
}

void MainWindow::undo() { travel(&UndoHistory::undo); }

void MainWindow::redo() { travel(&UndoHistory::redo); }

void MainWindow::travel(bool (UndoHistory::*direction)(Session&, AtmosphereSliders&)) {
    AtmosphereSliders sliders = atmosphereSliders();
    if (!(history_.*direction)(session_, sliders)) return;
    const ViewKind view = session_.view.kind;
    // A step that opened a file brings the sliders back too, and a step that
    // switched the view its picker.
    setAtmosphereSliders(sliders);
    viewPicker_->setCurrentIndex(static_cast<int>(view));
    followView();
    refreshTitle();
    repaintAll();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedSceneFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedSceneFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop has finished: a refusal's message box must not
    // hold up the program the file came from.
    QTimer::singleShot(0, this, [this, path] { openFile(path); });
}

void MainWindow::focusOutEvent(QFocusEvent* event) {
    // The keyboard went to another window of ours (a dialog): its releases
    // may not come back here.
    if (QApplication::activeModalWidget() != nullptr) forgetHeldKeys();
    QWidget::focusOutEvent(event);
}

QWidget* MainWindow::control(int id) const {
    if (id < kFirstControlId || id > kLastControlId) return nullptr;
    return controls_[static_cast<std::size_t>(id - kFirstControlId)];
}

int MainWindow::controlId(const QObject* object) const {
    if (object == nullptr) return 0;
    for (int id = kFirstControlId; id <= kLastControlId; ++id) {
        if (control(id) == object) return id;
    }
    return 0;
}

int MainWindow::pickerSelection(ControlId picker) const {
    if (picker == kToolPicker) return toolPicker_ ? toolPicker_->currentIndex() : -1;
    if (picker == kMaterialPicker) return materialPicker_ ? materialPicker_->currentIndex() : -1;
    return -1;
}

double MainWindow::sliderValue(ControlId id, double lo, double hi) const {
    const auto* slider = qobject_cast<const QSlider*>(control(id));
    if (slider == nullptr) return lo;
    return varn::sliderValue(slider->value(), slider->minimum(), slider->maximum(), lo, hi);
}

ToolKind MainWindow::currentTool() const {
    return toolFromSelection(pickerSelection(kToolPicker));
}

QRect MainWindow::fieldRepaintRect() const {
    const int grow = 2 + kMarkerOverhang;
    return toQRect(view_.fieldRect).adjusted(-grow, -grow, grow, grow);
}

QRect MainWindow::statusRepaintRect() const { return toQRect(view_.statusRect); }

void MainWindow::refreshStatus() {
    status_ = statusValues(session_.lab.scene, session_.audio.peakLevel.load());
}

void MainWindow::repaintAll() {
    refreshStatus();
    update();
}

void MainWindow::tick() {
    const TickInputs inputs = tickInputsFrom(*this, keys_.held());
    const TickRepaint repaint = onTick(session_, inputs);
    recording_.record(session_, ticks_++);
    if (repaint.statusBar) {
        refreshStatus();
        updateFieldDescription();
        refreshBench();
    }
    // Only what looks different: the cells that took another colour, the
    // scope when the audio thread has written since, the status line when
    // its text or meter reads otherwise. A still picture costs nothing.
    const FrameContext context = frameContext();
    showChanges(composer_.changes(frameInputs(context), size(), devicePixelRatioF()));
    if (const ScopeState state = scopeState(); state != describedScope_) describeScope(state);
    refreshTitle();
}

void MainWindow::showChanges(const QRegion& changed) {
    if (changed.isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    if (dpr == std::floor(dpr)) {
        update(changed);
        return;
    }
    // At a fractional ratio the repaint's device pixels may be rounded
    // inwards; a pixel more each way keeps every changed one inside it.
    QRegion grown;
    for (const QRect& r : changed) grown += r.adjusted(-1, -1, 1, 1);
    update(grown & rect());
}

void MainWindow::onMovementKey() {
    // The held state counts, not the key of the event.
    varn::onMovementKey(session_.lab.scene, keys_.held());
    update(fieldRepaintRect());
}

bool MainWindow::onClockKey(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Space) {
        // A held Space toggles once, not at the repeat rate.
        if (!event.isAutoRepeat()) togglePause(session_);
        update(fieldRepaintRect());
        return true;
    }
    if (event.key() == Qt::Key_Period) {
        // Repeats included: a held period steps on at the repeat rate.
        requestStep(session_);
        return true;
    }
    return false;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Auto-repeats included: a held key moves once per tick and once per
    // repeat. A chord with Ctrl is a command, never a step.
    if (isMovementKey(event->key()) && !isChord(*event)) {
        onMovementKey();
        return;
    }
    if (onClockKey(*event)) return;
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Leave && qobject_cast<QSlider*>(watched) != nullptr &&
        isProgramControl(watched)) {
        hideToolTipNow();
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        if (const int id = controlId(watched)) {
            auto* widget = static_cast<QWidget*>(watched);
            const QPointF local = event->type() == QEvent::Enter
                                      ? static_cast<QEnterEvent*>(event)->position()
                                      : static_cast<QMouseEvent*>(event)->position();
            pointerMoveOver(widget->mapTo(this, local.toPoint()), id);
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress && isProgramControl(watched) &&
        !isPicker(watched)) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        // The focus stays on the control: a keyboard user moves the listener
        // and goes on setting the same control.
        if (isMovementKey(key.key())) {
            onMovementKey();
            return true;
        }
        // Space pauses here as everywhere, so a button or box is pressed
        // with Enter instead.
        if (onClockKey(key)) return true;
        if (isActivateKey(key.key())) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
                button->click();
                return true;
            }
        }
    }
    if (event->type() == QEvent::KeyPress &&
        isPicker(watched)) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (isMovementKeyEvent(key)) {
            // The picker would select an item by its first letter; the keyboard
            // goes back to the window instead, where these keys move the listener.
            setFocus();
            return true;
        }
        // Space would open the picker's list; both keys act on the field
        // here as in the window, which takes the keyboard back.
        if (onClockKey(key)) {
            setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::followView() {
    // The acoustic view draws square cells, as its picture is to scale; the
    // others stretch the grid over the field as they always have.
    view_.squareCells = isAcoustic(session_.view.kind);
}

FrameContext MainWindow::frameContext() {
    followView();
    const PointerOverlays overlays = pointerOverlays(interaction_, currentTool(), view_);
    FrameContext context{view_, fonts_, std::nullopt, overlays.dragOutline, overlays.tooltipAt,
                         session_.clock.paused, std::nullopt};
    if (const QWidget* widget = control(interaction_.hoveredControl)) {
        context.hoveredControl = fromQRect(widget->geometry());
    }
    // The UI thread is the handover's only reader; this never waits on the audio thread.
    const ScopeBlock& heard = session_.audio.scope.latest();
    context.scope = ScopeView{heard.samples, scopeState()};
    context.dragLine = overlays.dragLine;
    if (session_.view.kind == ViewKind::AcousticLevel) context.colourBar = levelColourBar();
    if (session_.view.kind == ViewKind::AcousticPressure) context.colourBar = pressureColourBar();
    context.benchMarks.probes = probeMarks_;
    if (const std::optional<BenchLine>& line = session_.bench.line) {
        context.benchMarks.line = Segment{view_.cellCentre(line->from), view_.cellCentre(line->to)};
    }
    if (isAcoustic(session_.view.kind)) {
        // The heat map has no physical scale; only the acoustic view's cells are metres.
        context.scaleBar = ScaleBar{kAcousticCellSize};
        const CellCoord hovered = interaction_.hover.hoverCell;
        if (hovered.x >= 0 && hovered.y >= 0) context.pointerReadout = PointerReadout{hovered, kAcousticCellSize};
    }
    return context;
}

FrameInputs MainWindow::frameInputs(const FrameContext& context) const {
    // Each read once per frame; they are the audio thread's, so no lock.
    return FrameInputs{session_.lab.scene, session_.picture.pixels, context,
                       session_.audio.audioReady.load(), session_.audio.muted.load(), status_};
}

QRegion MainWindow::composeChanges() {
    // At the screen's pixel ratio, so text and lines use every device pixel;
    // the layout stays in logical pixels.
    const FrameContext context = frameContext();
    return composer_.compose(frameInputs(context), size(), devicePixelRatioF());
}

void MainWindow::paintEvent(QPaintEvent* event) {
    const QRegion changed = composeChanges();
    // The frame is whole; the copy is clipped to what was invalidated, one
    // rectangle at a time: through a clip of several rectangles Qt copies
    // line by line and hands large copies to its worker threads.
    QPainter painter(this);
    for (const QRect& r : event->region()) {
        painter.setClipRect(r);
        painter.drawImage(QPoint(0, 0), composer_.frame());
    }
    // A change since the last request (the audio thread's flags, say) that
    // this paint does not cover reaches the screen with the next one.
    showChanges(changed - event->region());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    view_.resize(layoutWidth(), height());
    placeBench();
    if (fieldAccessible_ != nullptr) fieldAccessible_->setGeometry(toQRect(view_.fieldRect));
    placeScopeAccessible();
    repaintAll();
    QWidget::resizeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) pointerDown(point);
    else if (event->button() == Qt::RightButton) rightPress(point);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) { pointerMove(event->position().toPoint()); }

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pointerUp(event->position().toPoint());
}

void MainWindow::leaveEvent(QEvent* event) {
    // Out of the window straight from the field no move lands outside it, so
    // the position read out from the hovered cell would stay. Only the
    // acoustic view reads it out; the others keep their hover as it was.
    if (isAcoustic(session_.view.kind)) {
        interaction_.hover.hoverCell = CellCoord{-1, -1};
        interaction_.hover.dwellCount = 0;
        update(fieldRepaintRect());
    }
    QWidget::leaveEvent(event);
}

int MainWindow::controlAt(QPoint point) const {
    // The deepest child under the point may be a part of a control.
    for (const QWidget* w = childAt(point); w != nullptr && w != this; w = w->parentWidget()) {
        if (const int id = controlId(w)) return id;
    }
    return 0;
}

void MainWindow::pointerDown(QPoint point) {
    pointerDownUndoable(session_, history_, interaction_, view_, *this, point.x(), point.y());
    update(fieldRepaintRect());
}

void MainWindow::pointerMove(QPoint point) { pointerMoveOver(point, controlAt(point)); }

void MainWindow::pointerMoveOver(QPoint point, int controlUnderPoint) {
    const ControlHoverResult hover = pointerMoveUndoable(
        session_, history_, interaction_, view_, *this, point.x(), point.y(), controlUnderPoint);
    update(fieldRepaintRect());
    if (hover.repaintAll) {
        refreshStatus();
        update();
    }
    // After the repaint is asked for: opening the sound device may take a few milliseconds.
    if (hover.playSound && hoverSoundOn_ && !session_.audio.muted.load()) hoverSound_.play();
}

void MainWindow::pointerUp(QPoint point) {
    pointerUpUndoable(session_, history_, interaction_, view_, *this, point.x(), point.y());
    takeBenchGesture();
    update(fieldRepaintRect());
    if (interaction_.sourceRefused) {
        interaction_.sourceRefused = false;
        showSourceLimit();
    }
}

void MainWindow::setHoverSoundOn(bool on) {
    hoverSoundOn_ = on;
    const std::unique_ptr<QSettings> settings(newSettings());
    settings->setValue(QString::fromLatin1(kHoverSoundKey), on);
}

void MainWindow::openSidebarMenu(QPoint point) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("sidebarMenu"));
    QAction* sound = menu.addAction(QStringLiteral("Hover sound"));
    sound->setCheckable(true);
    sound->setChecked(hoverSoundOn_);
    forgetHeldKeys();
    const QAction* chosen = menu.exec(mapToGlobal(point));
    forgetHeldKeys();
    if (chosen == sound) setHoverSoundOn(sound->isChecked());
}

void MainWindow::rightPress(QPoint point) {
    if (!view_.pointInField(point.x(), point.y())) {
        // The sidebar's background (not the field's frame band); the
        // controls take their own right clicks.
        if (point.x() < kSidebarMenuRight && controlAt(point) == 0) openSidebarMenu(point);
        return;
    }
    const CellCoord cell = view_.clientToCell(point.x(), point.y());
    if (openCellMenu(session_, history_, cell, mapToGlobal(point), *this, this)) {
        refreshBench();
        refreshStatus();
        update();
    }
}

}  // namespace varn

namespace varn {

namespace {

QString cellPlace(ViewKind view, CellCoord cell) {
    if (!isAcoustic(view)) return QStringLiteral("cell %1, %2").arg(cell.x).arg(cell.y);
    return pointerReadoutText(PointerReadout{cell, kAcousticCellSize});
}

}  // namespace

void MainWindow::createBench() {
    bench_ = new BenchPanel(this);
    bench_->hide();
    connect(bench_, &BenchPanel::closeRequested, this, [this] { setBenchOpen(false); });
    connect(bench_, &BenchPanel::slowMotionToggled, this, [this](bool on) {
        session_.clock.slowMotion = on;
        refreshBench();
    });
    connect(bench_, &BenchPanel::exportCsvRequested, this, [this] { exportBenchCsv(QString()); });
    connect(bench_, &BenchPanel::savePictureRequested, this, [this] { saveFieldPicture(QString()); });
}

int MainWindow::layoutWidth() const { return benchOpen_ ? width() - kBenchPanelWidth : width(); }

void MainWindow::placeBench() {
    if (bench_ != nullptr) bench_->setGeometry(layoutWidth(), 0, kBenchPanelWidth, height());
}

void MainWindow::setBenchOpen(bool open) {
    if (open == benchOpen_) return;
    benchOpen_ = open;
    const int grow = open ? kBenchPanelWidth : -kBenchPanelWidth;
    const QSize least = minimumSize();
    setMinimumSize(least.width() + grow, least.height());
    bench_->setVisible(open);
    if (open) refreshBench();
    // Maximised or tiled, the window keeps its size and the field gives way.
    if (!isMaximized() && !isFullScreen()) resize(width() + grow, height());
    view_.resize(layoutWidth(), height());
    placeBench();
    placeScopeAccessible();
    repaintAll();
}

void MainWindow::takeBenchGesture() {
    Bench& bench = session_.bench;
    bool changed = false;
    if (interaction_.probeAt) {
        changed = addProbe(bench, *interaction_.probeAt);
        if (!changed && bench.probes.size() >= kMaxProbes) {
            QToolTip::showText(QCursor::pos(),
                               QStringLiteral("Eight probes at most: right-click one to delete it."), this);
        }
        interaction_.probeAt.reset();
    }
    if (interaction_.lineDrawn) {
        bench.line = interaction_.lineDrawn;
        interaction_.lineDrawn.reset();
        changed = true;
    }
    if (!changed) return;
    setBenchOpen(true);
    refreshBench();
}

void MainWindow::refreshBench() {
    const Bench& bench = session_.bench;
    const ViewKind view = session_.view.kind;
    probeMarks_.clear();
    QString probes;
    for (std::size_t i = 0; i < bench.probes.size(); ++i) {
        const CellCoord cell = bench.probes[i];
        const QString reading = QString::fromStdString(readingText(readCell(session_, cell)));
        probeMarks_.push_back(ProbeMark{cell, QStringLiteral("%1: %2").arg(i + 1).arg(reading)});
        if (!probes.isEmpty()) probes += QLatin1Char('\n');
        probes += QStringLiteral("Probe %1 at %2: %3").arg(i + 1).arg(cellPlace(view, cell), reading);
    }
    // The marks reach the screen through the frame's changes, as the picture does.
    if (!benchOpen_) return;

    BenchPanelState state;
    const std::optional<Reading> heard = listenerReading(session_);
    state.listener = heard ? QStringLiteral("Listener: %1").arg(QString::fromStdString(readingText(*heard)))
                           : QStringLiteral("Listener: none in the field");
    state.probes = probes.isEmpty()
                       ? QStringLiteral("Choose the Probe tool and click in the field to read a place "
                                        "(up to eight; right-click one to delete it).")
                       : probes;
    if (bench.line) {
        std::vector<LineSample> samples;
        sampleLine(session_, *bench.line, samples);
        const bool decibels = isAcoustic(view);
        state.lineCaption = QStringLiteral("Along the line from %1 to %2")
                                .arg(cellPlace(view, bench.line->from), cellPlace(view, bench.line->to));
        state.graph.xLabel = QStringLiteral("distance (%1)").arg(QString::fromLatin1(lineDistanceUnit(view)));
        state.graph.yLabel = decibels ? QStringLiteral("level (dB)") : QStringLiteral("pressure");
        for (const LineSample& sample : samples) state.graph.points.push_back({sample.distance, sample.value});
    } else {
        state.lineCaption = QStringLiteral("Choose the Line tool and drag across the field for a graph along it.");
    }
    state.slowMotion = session_.clock.slowMotion;
    if (inSlowMotion(session_)) {
        state.slowMotionNote = QStringLiteral("Slow motion: the sound is paused, as the field runs 400 times slower than it sounds.");
    } else if (session_.clock.slowMotion) {
        state.slowMotionNote = QStringLiteral("Slow motion works in the Acoustic pressure view.");
    }
    bench_->show(state);
}

// The bench's exports ask where to write in the last folder; the keys held
// when the dialog opened are let go on both sides of it.
QString MainWindow::askExportPath(const QString& caption, const QString& name, const QString& filter) {
    forgetHeldKeys();
    const QString target = QFileDialog::getSaveFileName(this, caption, inLastFolder(name), filter);
    forgetHeldKeys();
    rememberFolderOf(target);
    return target;
}

bool MainWindow::exportBenchCsv(const QString& path) {
    const QString target = path.isEmpty() ? askExportPath(QStringLiteral("Export the bench's values"),
                                                          QStringLiteral("bench.csv"), QStringLiteral("CSV (*.csv)"))
                                          : path;
    if (target.isEmpty()) return false;
    if (const FileProblem failed = writeFileSafely(target.toStdString(), recording_.csv())) {
        showFileError(QStringLiteral("Cannot export the values"), target, failed.reason);
        return false;
    }
    return true;
}

bool MainWindow::saveFieldPicture(const QString& path) {
    const QString target = path.isEmpty() ? askExportPath(QStringLiteral("Save the field's picture"),
                                                          QStringLiteral("field.png"), QStringLiteral("PNG (*.png)"))
                                          : path;
    if (target.isEmpty()) return false;
    composeChanges();
    const QImage& frame = composer_.frame();
    const QRect picture = devicePixels(toQRect(view_.pictureRect()), frame.devicePixelRatio());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage shot = frame.copy(picture);
    shot.setDevicePixelRatio(1.0);
    shot.save(&buffer, "PNG");
    if (const FileProblem failed = writeFileSafely(target.toStdString(), bytes.toStdString())) {
        showFileError(QStringLiteral("Cannot save the picture"), target, failed.reason);
        return false;
    }
    return true;
}

}  // namespace varn
