#include "app/main_window.hpp"

#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include "app/cell_menu.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "app/tick.hpp"
#include "render/qt_rect.hpp"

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

// Largest marker radius: markers centred on the view's edge reach this far out.
constexpr int kMarkerOverhang = 8;

}  // namespace

MainWindow::MainWindow(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), keys_(this), timer_(this) {
    setWindowTitle(QStringLiteral("VARN Acoustic Lab \u2014 Wave Tracing Sandbox"));
    // Every paint covers the whole client area: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    resize(1264, 821);

    createControls();
    createScopeAccessible();
    buildToneTable(session_.lab.tone);  // finds the table built at start-up and returns
    {
        // No other thread exists yet; the lock only keeps the rule simple.
        std::lock_guard<std::mutex> lock(session_.sceneLock);
        varn::loadScene(session_, loadDemoScene);
    }

    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &MainWindow::tick);
    timer_.start();
    setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::registerControl(QWidget* widget, ControlId id, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setProperty("controlId", static_cast<int>(id));
    widget->setFont(fonts_.labelFont);
    // Each control paints its whole rectangle, hiding what the frame drew beneath.
    widget->setAutoFillBackground(true);
    // No tab stops: the keyboard stays with the window for A/D/W/S.
    widget->setFocusPolicy(Qt::NoFocus);
    // The controls get their own pointer events; the window watches them for
    // the hover highlight.
    widget->installEventFilter(this);
    controls_[static_cast<std::size_t>(id - kToolPicker)] = widget;
}

QSlider* MainWindow::createSlider(const SidebarControl& control) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    registerControl(slider, control.id, control.objectName);
    slider->setRange(0, kSliderPositions);
    slider->setValue(control.start);
    slider->setGeometry(control.rect.x, control.rect.y, control.rect.width, control.rect.height);
    // Sliders are read when their values are needed; a move only repaints.
    connect(slider, &QSlider::valueChanged, this, [this] { update(fieldRepaintRect()); });
    return slider;
}

QComboBox* MainWindow::createPicker(const SidebarControl& control) {
    auto* picker = new QComboBox(this);
    for (const char* item : control.items) picker->addItem(QString::fromUtf8(item));
    picker->setCurrentIndex(control.start);
    registerControl(picker, control.id, control.objectName);
    // A picker takes the keyboard when clicked, so typing selects an item.
    picker->setFocusPolicy(Qt::ClickFocus);
    picker->setGeometry(control.rect.x, control.rect.y, control.rect.width,
                        std::min(picker->sizeHint().height(), control.rect.height));
    picker->installEventFilter(this);
    connect(picker, &QComboBox::currentIndexChanged, this, [this] { update(); });
    return picker;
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
                (control.id == kToolPicker ? toolPicker_ : materialPicker_) = picker;
                break;
            }
            case ControlKind::Slider:
                createSlider(control);
                break;
            case ControlKind::Checkbox:
                muteBox_ = new QCheckBox(QString::fromUtf8(control.label), this);
                muteBox_->setGeometry(r.x, r.y, r.width, r.height);
                registerControl(muteBox_, control.id, control.objectName);
                connect(muteBox_, &QCheckBox::clicked, this, [this] {
                    // No lock: muted is the audio thread's atomic.
                    session_.audio.muted.store(muteBox_->isChecked());
                    update(statusRepaintRect());
                });
                break;
            case ControlKind::Button: {
                auto* button = new QPushButton(QString::fromUtf8(control.label), this);
                button->setGeometry(r.x, r.y, r.width, r.height);
                registerControl(button, control.id, control.objectName);
                connect(button, &QPushButton::clicked, this,
                        [this, load = presetOf(control.id)] { loadScene(load); });
                break;
            }
        }
    }
}

void MainWindow::createScopeAccessible() {
    scopeAccessible_ = new QWidget(this);
    scopeAccessible_->setObjectName(QStringLiteral("listenerScope"));
    scopeAccessible_->setGeometry(toQRect(kScopeArea));
    scopeAccessible_->setAttribute(Qt::WA_TransparentForMouseEvents);
    scopeAccessible_->setFocusPolicy(Qt::NoFocus);
    scopeAccessible_->setAccessibleName(QStringLiteral("Listener scope"));
    scopeAccessible_->setAccessibleDescription(
        QString::fromStdString(scopeDescription(ScopeState::NoAudio)));
}

ScopeState MainWindow::scopeState() const {
    if (!session_.audio.audioReady.load()) return ScopeState::NoAudio;
    if (!session_.lab.scene.listener.present) return ScopeState::NoListener;
    if (session_.audio.muted.load()) return ScopeState::Muted;
    return ScopeState::Playing;
}

void MainWindow::loadScene(ScenePreset preset) {
    {
        std::lock_guard<std::mutex> lock(session_.sceneLock);
        varn::loadScene(session_, preset);
    }
    update();
}

QWidget* MainWindow::control(int id) const {
    if (id < kToolPicker || id > kDemoButton) return nullptr;
    return controls_[static_cast<std::size_t>(id - kToolPicker)];
}

int MainWindow::controlId(const QObject* object) const {
    if (object == nullptr) return 0;
    for (int id = kToolPicker; id <= kDemoButton; ++id) {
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

void MainWindow::tick() {
    std::lock_guard<std::mutex> lock(session_.sceneLock);
    const TickInputs inputs = tickInputsFrom(*this, keys_.held());
    const TickRepaint repaint = onTick(session_, inputs);
    if (repaint.fieldView) update(fieldRepaintRect());
    if (repaint.statusBar) update(statusRepaintRect());
    // The audio thread writes blocks of its own accord: the scope is redrawn every tick.
    update(toQRect(kScopeArea));
    const QString description = QString::fromStdString(scopeDescription(scopeState()));
    if (scopeAccessible_->accessibleDescription() != description)
        scopeAccessible_->setAccessibleDescription(description);
}

void MainWindow::onMovementKey() {
    std::lock_guard<std::mutex> lock(session_.sceneLock);
    // The held state counts, not the key of the event.
    varn::onMovementKey(session_.lab.scene, keys_.held());
    update(fieldRepaintRect());
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Auto-repeats included: a held key moves once per tick and once per repeat.
    if (isMovementKey(event->key())) {
        onMovementKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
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
    if (event->type() == QEvent::KeyPress &&
        (watched == toolPicker_ || watched == materialPicker_) &&
        isMovementKeyEvent(*static_cast<QKeyEvent*>(event))) {
        // The picker would select an item by its first letter; the keyboard
        // goes back to the window instead, where these keys move the listener.
        setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

const QImage& MainWindow::composeFrame() {
    if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);
    std::lock_guard<std::mutex> lock(session_.sceneLock);
    const PointerOverlays overlays = pointerOverlays(interaction_, currentTool(), view_);
    FrameContext context{view_, fonts_, std::nullopt, overlays.dragOutline, overlays.tooltipAt};
    if (const QWidget* widget = control(interaction_.hoveredControl)) {
        context.hoveredControl = fromQRect(widget->geometry());
    }
    // The UI thread is the handover's only reader; this never waits on the audio thread.
    const ScopeBlock& heard = session_.audio.scope.latest();
    context.scope = ScopeView{heard.samples, scopeState()};
    paintFrame(frame_, session_.lab.scene, session_.picture.pixels, session_.audio, context);
    return frame_;
}

void MainWindow::paintEvent(QPaintEvent* event) {
    composeFrame();
    // The whole frame was composed; the copy is clipped to what was invalidated.
    QPainter painter(this);
    painter.drawImage(event->rect(), frame_, event->rect());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    view_.resize(width(), height());
    update();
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

int MainWindow::controlAt(QPoint point) const {
    // The deepest child under the point may be a part of a control.
    for (const QWidget* w = childAt(point); w != nullptr && w != this; w = w->parentWidget()) {
        if (const int id = controlId(w)) return id;
    }
    return 0;
}

void MainWindow::pointerDown(QPoint point) {
    std::lock_guard<std::mutex> lock(session_.sceneLock);
    onPointerDown(session_.lab.scene, interaction_, view_, *this, point.x(), point.y());
    update(fieldRepaintRect());
}

void MainWindow::pointerMove(QPoint point) { pointerMoveOver(point, controlAt(point)); }

void MainWindow::pointerMoveOver(QPoint point, int controlUnderPoint) {
    ControlHoverResult hover;
    {
        std::lock_guard<std::mutex> lock(session_.sceneLock);
        hover = onPointerMove(session_.lab.scene, interaction_, view_, *this, point.x(), point.y(),
                              controlUnderPoint);
        update(fieldRepaintRect());
        if (hover.repaintAll) update();
    }
    // Started outside the lock: opening the sound device may take a few milliseconds.
    if (hover.playSound) hoverSound_.play();
}

void MainWindow::pointerUp(QPoint point) {
    std::lock_guard<std::mutex> lock(session_.sceneLock);
    onPointerUp(session_.lab.scene, interaction_, view_, *this, point.x(), point.y());
    update(fieldRepaintRect());
}

void MainWindow::rightPress(QPoint point) {
    // Outside the field: no menu, and the lock is not even taken.
    if (!view_.pointInField(point.x(), point.y())) return;
    std::unique_lock<std::mutex> lock(session_.sceneLock);
    const CellCoord cell = view_.clientToCell(point.x(), point.y());
    if (openCellMenu(session_.lab.scene, lock, cell, mapToGlobal(point), *this, this)) update();
}

}  // namespace varn
