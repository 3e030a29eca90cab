// Scene files and undo in the real window on Qt's offscreen platform: the
// keys Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y and Ctrl+S as real key events, the save
// and open dialogs and the message boxes answered while they are up, a file
// opened at start and by a drop, and a refused file changing nothing.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/experiments_dialog.hpp"
#include "app/main_window.hpp"
#include "support/main_window_probe.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "scene/presets.hpp"
#include "scene/scene_file.hpp"
#include "sim/tone_table.hpp"
#include "support/qt_test_app.hpp"

namespace varn {
namespace {

namespace fs = std::filesystem;

std::string sceneText(const Scene& scene) { return sceneFileText(scene); }

// The scene a file describes, compared through the file's own text: walls,
// sources in order and listener, with the atmosphere left out.
std::string recordsText(Scene scene) {
    scene.atmosphere = Atmosphere{};
    return sceneText(scene);
}

class DocumentWindow : public ::testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varn-document.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        buildToneTable(session->lab.tone);
        window = std::make_unique<MainWindow>(*session);
        window->stopTimer();  // ticks only where a test asks for them
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        fs::remove_all(folder);
    }

    Scene& scene() { return session->lab.scene; }
    std::string records() { return recordsText(scene()); }
    QSlider* slider(int id) { return qobject_cast<QSlider*>(window->control(id)); }
    QPoint pointOf(CellCoord cell) const {
        const Rect r = varn::testing::MainWindowProbe::view(*window).cellBlock(cell);
        return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.get(), k, modifiers);
    }
    QString write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return QString::fromStdString((folder / name).string());
    }

    // Runs `action`, answering the first modal dialog it opens with `answer`
    // (which gets the dialog). Returns whether a dialog came up.
    bool answeringDialog(const std::function<void()>& action,
                         const std::function<void(QWidget*)>& answer) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || !dialog->isVisible()) return;
            poll.stop();
            seen = true;
            answer(dialog);
        });
        poll.start();
        action();
        poll.stop();
        return seen;
    }
    // Runs `action` and returns the text of the message box it shows (closed at once), or "".
    std::string messageOf(const std::function<void()>& action) {
        std::string text;
        answeringDialog(action, [&](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) text = box->text().toStdString();
            dialog->close();
        });
        return text;
    }

    fs::path folder;
    std::unique_ptr<Session> session = std::make_unique<Session>();
    std::unique_ptr<MainWindow> window;
};

TEST_F(DocumentWindow, UndoAndRedoByTheirKeys) {
    const std::string demo = records();
    // A rectangle drag, a scene button and a menu-free freehand stroke, by real events.
    QTest::mousePress(window.get(), Qt::LeftButton, {}, pointOf({10, 10}));
    QTest::mouseMove(window.get(), pointOf({20, 15}));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, pointOf({20, 15}));
    const std::string rectangle = records();
    ASSERT_NE(rectangle, demo);
    QTest::mouseClick(window->control(kRoomButton), Qt::LeftButton);
    const std::string room = records();
    qobject_cast<QComboBox*>(window->control(kToolPicker))->setCurrentIndex(1);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, pointOf({50, 90}));
    QTest::mouseMove(window.get(), pointOf({51, 90}));
    QTest::mouseMove(window.get(), pointOf({52, 91}));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, pointOf({52, 91}));
    const std::string stroke = records();
    ASSERT_NE(stroke, room);

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(records(), room);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(records(), rectangle);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(records(), demo);
    key(Qt::Key_Z, Qt::ControlModifier);  // nothing older
    EXPECT_EQ(records(), demo);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(records(), rectangle);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(records(), room);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(records(), stroke);
    // Z and Y were chords: the listener never moved, and no key is held.
    EXPECT_EQ(scene().listener.x, 144);
    EXPECT_EQ(scene().listener.y, 58);
}

TEST_F(DocumentWindow, CtrlSSavesToTheChosenFileAndNeverMovesTheListener) {
    // The sliders' atmosphere goes into the file, not the record's pre-tick value.
    slider(kTemperatureSlider)->setValue(80);
    const QString path = QString::fromStdString((folder / "saved.varn.json").string());
    ASSERT_TRUE(window->saveFile(path));
    ASSERT_EQ(window->filePath(), path);
    paintWallCell(scene().grid, 60, 60, kGlass, 1.0);

    QTest::keyPress(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(varn::testing::MainWindowProbe::keyTracker(*window).held().down);
    window->tick();
    QTest::keyRelease(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(scene().listener.y, 58);

    // Nor does any other chord with Ctrl, bound or not, held through a tick.
    for (Qt::Key k : {Qt::Key_A, Qt::Key_D, Qt::Key_W, Qt::Key_S}) {
        QTest::keyPress(window.get(), k, Qt::ControlModifier);
        window->tick();
        QTest::keyRelease(window.get(), k, Qt::ControlModifier);
    }
    EXPECT_EQ(scene().listener.x, 144);
    EXPECT_EQ(scene().listener.y, 58);

    Scene saved;
    std::string error;
    ASSERT_TRUE(readSceneFile(path.toStdString(), saved, error)) << error;
    EXPECT_TRUE(saved.grid[cellIndex(60, 60)].isWall) << "Ctrl+S wrote the scene as it stands";
    EXPECT_EQ(recordsText(saved), records());
    EXPECT_EQ(saved.atmosphere.temperatureC, sliderValueAt(kTemperatureSlider, 80));
    EXPECT_EQ(saved.atmosphere.speedBoost, sliderValueAt(kBoostSlider, 12));
}

TEST_F(DocumentWindow, TheFirstCtrlSAsksForANameAndADialogLeavesNoKeyHeld) {
    QTest::keyPress(window.get(), Qt::Key_D);  // walking right when the dialog opens
    ASSERT_TRUE(varn::testing::MainWindowProbe::keyTracker(*window).held().right);
    const double x = scene().listener.x;
    const std::string name = (folder / "lesson").string();
    bool typedWalks = true;
    const bool asked = answeringDialog([&] { key(Qt::Key_S, Qt::ControlModifier); }, [&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        // Letters typed into the dialog are text, not steps.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_S);
        typedWalks = varn::testing::MainWindowProbe::keyTracker(*window).held().down;
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_S);
        files->selectFile(QString::fromStdString(name));
        static_cast<QDialog*>(files)->accept();
    });
    ASSERT_TRUE(asked);
    EXPECT_FALSE(typedWalks);
    // D's release went to the dialog's process in real life; it is forgotten anyway.
    EXPECT_FALSE(varn::testing::MainWindowProbe::keyTracker(*window).held().right);
    window->tick();
    EXPECT_EQ(scene().listener.x, x) << "only the press before the dialog moved it";
    EXPECT_EQ(scene().listener.y, 58);

    // The default suffix was added, and the next Ctrl+S writes there without asking.
    const QString path = QString::fromStdString(name + ".varn.json");
    EXPECT_EQ(window->filePath(), path);
    ASSERT_TRUE(fs::exists(name + ".varn.json"));
    fs::remove(name + ".varn.json");
    // As a window manager does when a dialog closes.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_FALSE(answeringDialog([&] { key(Qt::Key_S, Qt::ControlModifier); },
                                 [](QWidget* dialog) { dialog->close(); }));
    EXPECT_TRUE(fs::exists(name + ".varn.json"));
}

TEST_F(DocumentWindow, OpensAFileAtStartAsTheSceneWithItsAtmosphereOnTheSliders) {
    Scene file;
    loadCorridorScene(file);
    paintWallRect(file.grid, 20, 30, 90, 95, kGlass, 0.4);
    addSource(file.sources, 30, 30, 500, 0.7);
    file.atmosphere = {30.1, 0.33, 12.2};
    const QString path = write("start.varn.json", sceneText(file));

    window->openAtStart(path);
    EXPECT_EQ(records(), recordsText(file));
    // Nearest positions: 30.1 C is 71.57 of 100, 0.33 is 33, 12.2 is 40.67.
    EXPECT_EQ(slider(kTemperatureSlider)->value(), 72);
    EXPECT_EQ(slider(kHumiditySlider)->value(), 33);
    EXPECT_EQ(slider(kBoostSlider)->value(), 41);
    window->tick();
    EXPECT_EQ(scene().atmosphere.temperatureC, sliderValueAt(kTemperatureSlider, 72));
    EXPECT_EQ(window->filePath(), path);
    EXPECT_EQ(varn::testing::MainWindowProbe::undoHistory(*window).undoCount(), 0u) << "the start is no step back to the Demo";
}

TEST_F(DocumentWindow, ADroppedSceneFileOpensAsOneStep) {
    Scene file;
    loadOpenScene(file);
    const QString path = write("dropped.varn.json", sceneText(file));
    const QString other = write("notes.txt", "not a scene");
    const std::string demo = records();

    const auto drop = [&](const QString& dropped) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        const QPointF at(600, 300);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped_(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped_);
        QCoreApplication::processEvents();
        return true;
    };
    EXPECT_FALSE(drop(other)) << "only scene files are taken";
    EXPECT_EQ(records(), demo);
    ASSERT_TRUE(drop(path));
    EXPECT_EQ(records(), recordsText(file));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(records(), demo);
}

// Ctrl+E lists the experiments with their notes; choosing one opens it in
// its view as one step, and Ctrl+Z brings back the scene and the view.
TEST_F(DocumentWindow, AnExperimentOpensInItsViewAsOneStep) {
    const std::string demo = records();
    auto* picker = qobject_cast<QComboBox*>(window->control(kViewPicker));
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(session->view.kind, ViewKind::HeatMap);
    const std::size_t stepsBefore = varn::testing::MainWindowProbe::undoHistory(*window).undoCount();

    const auto openDialog = [&] {
        key(Qt::Key_E, Qt::ControlModifier);
        QCoreApplication::processEvents();
        return window->findChild<ExperimentsDialog*>(QStringLiteral("experimentsDialog"));
    };
    // Cancelled, it changes nothing.
    ExperimentsDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(records(), demo);
    EXPECT_EQ(varn::testing::MainWindowProbe::undoHistory(*window).undoCount(), stepsBefore);

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("experimentsList"));
    auto* text = dialog->findChild<QTextBrowser*>(QStringLiteral("experimentsText"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(text, nullptr);
    const std::vector<Experiment> listed = listExperiments(experimentsFolder());
    ASSERT_GE(listed.size(), 8u);
    ASSERT_EQ(list->count(), static_cast<int>(listed.size()));
    const auto row = static_cast<int>(std::find_if(listed.begin(), listed.end(), [](const Experiment& e) {
                                          return e.notes.title == "Double slit";
                                      }) - listed.begin());
    ASSERT_LT(row, list->count());
    EXPECT_EQ(list->item(row)->text(), QStringLiteral("Double slit"));
    list->setCurrentRow(row);
    const QString shown = text->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("two narrow openings"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Things to try"))) << shown.toStdString();
    QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<ExperimentsDialog*>(), nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    Scene expected;
    std::string error;
    ASSERT_TRUE(readSceneFile(listed[static_cast<std::size_t>(row)].path.toStdString(), expected, error)) << error;
    EXPECT_EQ(records(), recordsText(expected));
    EXPECT_EQ(session->view.kind, ViewKind::AcousticLevel);
    EXPECT_EQ(picker->currentIndex(), static_cast<int>(ViewKind::AcousticLevel));
    EXPECT_EQ(varn::testing::MainWindowProbe::undoHistory(*window).undoCount(), stepsBefore + 1);
    EXPECT_TRUE(window->filePath().isEmpty()) << "Ctrl+S does not write over the experiment";

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(records(), demo);
    EXPECT_EQ(session->view.kind, ViewKind::HeatMap);
    EXPECT_EQ(picker->currentIndex(), static_cast<int>(ViewKind::HeatMap));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(records(), recordsText(expected));
    EXPECT_EQ(session->view.kind, ViewKind::AcousticLevel);
}

// A lesson saved keeps its notes (a version 2 file) in the view it is in now;
// a built-in scene loaded over it is no lesson, and saves as version 1.
TEST_F(DocumentWindow, SavingAnOpenedLessonKeepsItsNotes) {
    const std::vector<Experiment> listed = listExperiments(experimentsFolder());
    ASSERT_FALSE(listed.empty());
    const std::string lessonPath = listed.front().path.toStdString();
    ASSERT_TRUE(window->openFile(listed.front().path));
    auto* picker = qobject_cast<QComboBox*>(window->control(kViewPicker));
    QTest::keyClick(picker, Qt::Key_Up);
    QTest::keyClick(picker, Qt::Key_Up);
    ASSERT_EQ(session->view.kind, ViewKind::HeatMap);

    const QString saved = QString::fromStdString((folder / "lesson.varn.json").string());
    ASSERT_TRUE(window->saveFile(saved));
    Scene lesson, again;
    SceneNotes original, kept;
    std::string error;
    ASSERT_TRUE(readSceneFile(lessonPath, lesson, original, error)) << error;
    ASSERT_TRUE(readSceneFile(saved.toStdString(), again, kept, error)) << error;
    EXPECT_EQ(recordsText(again), recordsText(lesson));
    EXPECT_EQ(kept.title, original.title);
    EXPECT_EQ(kept.explanation, original.explanation);
    EXPECT_EQ(kept.thingsToTry, original.thingsToTry);
    EXPECT_EQ(kept.view, SceneFileView::Heat);

    qobject_cast<QPushButton*>(window->control(kDemoButton))->click();
    const QString plain = QString::fromStdString((folder / "demo.varn.json").string());
    ASSERT_TRUE(window->saveFile(plain));
    SceneNotes none;
    ASSERT_TRUE(readSceneFile(plain.toStdString(), again, none, error)) << error;
    EXPECT_TRUE(none.empty());
    std::ifstream in(plain.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
}

TEST_F(DocumentWindow, ARefusedFileChangesNothingAndSaysWhereAndWhy) {
    Scene file;
    loadDemoScene(file);
    std::string text = sceneText(file);
    const std::string tone = "\"frequency\": 660";
    ASSERT_NE(text.find(tone), std::string::npos);
    text.replace(text.find(tone), tone.size(), "\"frequency\": 1700");
    const QString bad = write("bad.varn.json", text);
    std::string reader;
    Scene ignored;
    ASSERT_FALSE(parseSceneFile(text, ignored, reader));

    QTest::mousePress(window.get(), Qt::LeftButton, {}, pointOf({10, 10}));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, pointOf({12, 12}));
    slider(kHumiditySlider)->setValue(5);
    const std::string before = records();
    for (const QString& path : {bad, QString::fromStdString((folder / "missing.varn.json").string())}) {
        bool opened = true;
        const std::string message = messageOf([&] { opened = window->openFile(path); });
        EXPECT_FALSE(opened);
        EXPECT_EQ(message.rfind("\"" + path.toStdString() + "\": ", 0), 0u) << message;
        EXPECT_EQ(records(), before);
        EXPECT_EQ(slider(kHumiditySlider)->value(), 5);
        EXPECT_EQ(varn::testing::MainWindowProbe::undoHistory(*window).undoCount(), 1u);
        EXPECT_TRUE(window->filePath().isEmpty());
    }
    // The reader's own line, as varn-headless prints it.
    EXPECT_EQ(messageOf([&] { window->openFile(bad); }), "\"" + bad.toStdString() + "\": " + reader);

    // A save that fails says so and keeps no name.
    const std::string saveMessage = messageOf([&] { window->saveFile(QString::fromStdString(folder.string())); });
    EXPECT_NE(saveMessage.find("cannot write the file (it is a folder)"), std::string::npos) << saveMessage;
    EXPECT_TRUE(window->filePath().isEmpty());
}

// Work is never lost on close: with edits since the last save (or since
// start-up) closing asks; Cancel keeps the window, Discard closes, Save
// writes and closes only once written.
class ClosingWindow : public DocumentWindow {
public:
    // A rectangle of walls by real pointer events: one step.
    void edit() {
        QTest::mousePress(window.get(), Qt::LeftButton, {}, pointOf({10, 10}));
        QTest::mouseMove(window.get(), pointOf({20, 15}));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, pointOf({20, 15}));
    }
    // Closes the window, answering the question (if one comes) with `button`.
    // Returns whether it asked.
    bool closeAnswering(QMessageBox::StandardButton button, const std::function<void()>& more = {}) {
        return answeringDialog([&] { window->close(); }, [&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "unsavedChangesMessage");
            EXPECT_EQ(box->standardButtons(),
                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            if (more) {
                more();
            } else {
                box->button(button)->click();
            }
        });
    }
};

TEST_F(ClosingWindow, WithoutEditsClosesWithoutAsking) {
    EXPECT_FALSE(window->hasUnsavedEdits());
    // A slider moved and moved back, an edit undone: nothing differs.
    slider(kTemperatureSlider)->setValue(slider(kTemperatureSlider)->value() + 5);
    EXPECT_TRUE(window->hasUnsavedEdits());
    slider(kTemperatureSlider)->setValue(slider(kTemperatureSlider)->value() - 5);
    edit();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(window->hasUnsavedEdits());
    EXPECT_FALSE(closeAnswering(QMessageBox::Cancel));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ClosingWindow, CancelKeepsTheWindowAndDiscardCloses) {
    edit();
    ASSERT_TRUE(window->hasUnsavedEdits());
    EXPECT_TRUE(closeAnswering(QMessageBox::Cancel));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(closeAnswering(QMessageBox::Discard));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ClosingWindow, SaveWritesTheFileFirstAndACancelledSaveKeepsTheWindow) {
    edit();
    const std::string edited = records();
    // Never saved: Save asks for a name; cancelling that keeps the window.
    EXPECT_TRUE(closeAnswering(QMessageBox::Save, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QTimer::singleShot(50, [] {
            if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                static_cast<QDialog*>(files)->reject();
        });
        box->button(QMessageBox::Save)->click();
    }));
    EXPECT_TRUE(window->isVisible());
    // As a window manager does when a dialog closes.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    const QString path = QString::fromStdString((folder / "kept.varn.json").string());
    ASSERT_TRUE(window->saveFile(path));
    EXPECT_FALSE(window->hasUnsavedEdits());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("kept.varn.json[*] \xE2\x80\x94 VARN Acoustic Lab"));
    EXPECT_FALSE(window->isWindowModified());
    key(Qt::Key_Z, Qt::ControlModifier);  // back to the Demo: differs from the file
    EXPECT_TRUE(window->isWindowModified());
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(window->isWindowModified());
    paintWallCell(scene().grid, 70, 70, kGlass, 1.0);  // not a step: the file still matches
    slider(kHumiditySlider)->setValue(slider(kHumiditySlider)->value() + 10);
    window->tick();  // the title follows at the next tick
    EXPECT_TRUE(window->isWindowModified());

    // With a file, Save writes there without a dialog and closes.
    EXPECT_TRUE(closeAnswering(QMessageBox::Save));
    EXPECT_FALSE(window->isVisible());
    Scene saved;
    std::string error;
    ASSERT_TRUE(readSceneFile(path.toStdString(), saved, error)) << error;
    EXPECT_EQ(recordsText(saved), records());
    EXPECT_NE(recordsText(saved), edited) << "the second save wrote the glass cell too";
}

TEST_F(ClosingWindow, AnOpenedFileIsSavedWorkUntilEditedAndTheCaptionStaysWhileNoneIsOpen) {
    const QString caption = QString::fromUtf8("VARN Acoustic Lab \xE2\x80\x94 Wave Tracing Sandbox");
    edit();
    window->tick();
    EXPECT_EQ(window->windowTitle(), caption) << "no file: no name and no mark";
    Scene file;
    loadCorridorScene(file);
    const QString path = write("corridor.varn.json", sceneText(file));
    ASSERT_TRUE(window->openFile(path));
    EXPECT_FALSE(window->hasUnsavedEdits());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("corridor.varn.json[*] \xE2\x80\x94 VARN Acoustic Lab"));
    edit();
    window->tick();
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(closeAnswering(QMessageBox::Cancel));
}

// SIGTERM's part in the window: no question, the edits kept as a recovery
// file, which the next start offers back once.
TEST_F(ClosingWindow, ALogoutKeepsUnsavedEditsForTheNextStart) {
    const QString recovery = QString::fromStdString((folder / "state" / "recovery.varn.json").string());
    // Nothing unsaved: nothing kept.
    {
        Session other;
        buildToneTable(other.lab.tone);
        MainWindow clean(other);
        clean.stopTimer();
        EXPECT_FALSE(clean.endForLogout(recovery));
        EXPECT_FALSE(fs::exists(recovery.toStdString()));
    }
    edit();
    slider(kTemperatureSlider)->setValue(80);
    const std::string edited = records();
    EXPECT_TRUE(window->endForLogout(recovery));
    EXPECT_FALSE(closeAnswering(QMessageBox::Cancel)) << "a logout asks nothing";
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(fs::exists(recovery.toStdString()));
    window.reset();

    // The next start: No removes the file and leaves the Demo.
    const auto start = [&](const std::function<void(QMessageBox*)>& answer, bool* asked) {
        session = std::make_unique<Session>();
        buildToneTable(session->lab.tone);
        window = std::make_unique<MainWindow>(*session);
        window->stopTimer();
        window->show();
        bool reopened = false;
        *asked = answeringDialog([&] { reopened = window->offerRecovery(recovery); }, [&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Reopen the scene you had not saved?");
            answer(box);
        });
        return reopened;
    };
    const auto answering = [](QMessageBox::StandardButton button) {
        return [button](QMessageBox* box) { box->button(button)->click(); };
    };
    const std::string kept = (folder / "kept.varn.json").string();
    fs::copy_file(recovery.toStdString(), kept);
    bool asked = false;
    // A logout while the question is up leaves it unanswered, for the next start.
    EXPECT_FALSE(start(
        [&](QMessageBox* box) {
            window->endForLogout(recovery);
            box->close();
        },
        &asked));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(fs::exists(recovery.toStdString()));
    EXPECT_FALSE(start(answering(QMessageBox::No), &asked));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(fs::exists(recovery.toStdString()));
    EXPECT_NE(records(), edited);
    EXPECT_FALSE(window->hasUnsavedEdits());

    // Yes brings the edits and the sliders back, still unsaved, with no file.
    fs::copy_file(kept, recovery.toStdString());
    EXPECT_TRUE(start(answering(QMessageBox::Yes), &asked));
    EXPECT_EQ(records(), edited);
    EXPECT_EQ(slider(kTemperatureSlider)->value(), 80);
    EXPECT_TRUE(window->filePath().isEmpty());
    EXPECT_TRUE(window->hasUnsavedEdits());
    EXPECT_FALSE(fs::exists(recovery.toStdString())) << "offered once";
    // And no file: no question.
    EXPECT_FALSE(start(answering(QMessageBox::Yes), &asked));
    EXPECT_FALSE(asked);
}

// Kept between runs in the settings: the folder of the file chosen last, and
// the window's size and position.
TEST_F(DocumentWindow, RemembersTheLastFolderAndTheWindowsPlace) {
    QSettings(QString::fromLatin1(kSettingsFolder), QString::fromLatin1(kSettingsName)).clear();
    const fs::path sub = folder / "lessons";
    fs::create_directories(sub);
    ASSERT_TRUE(answeringDialog([&] { key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); },
                                [&](QWidget* dialog) {
                                    auto* files = qobject_cast<QFileDialog*>(dialog);
                                    ASSERT_NE(files, nullptr);
                                    files->selectFile(QString::fromStdString((sub / "one").string()));
                                    static_cast<QDialog*>(files)->accept();
                                }));
    ASSERT_TRUE(fs::exists(sub / "one.varn.json"));

    // The next run's Open and Save dialogs start there.
    window.reset();
    window = std::make_unique<MainWindow>(*session);
    window->stopTimer();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                             Qt::ControlModifier | Qt::ShiftModifier}) {
        const Qt::Key k = keys & Qt::ShiftModifier ? Qt::Key_S : Qt::Key_O;
        QString shown;
        ASSERT_TRUE(answeringDialog([&] { key(k, keys); }, [&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            shown = files->directory().absolutePath();
            static_cast<QDialog*>(files)->reject();
        }));
        EXPECT_EQ(shown, QString::fromStdString(sub.string())) << k;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The window's place: none before a run has ended, then the one it ended at.
    EXPECT_FALSE(window->restoreRememberedGeometry());
    window->resize(1000, 700);
    window->move(40, 30);
    const QRect left = window->geometry();
    window->rememberGeometry();
    Session other;
    MainWindow next(other);
    next.stopTimer();
    ASSERT_TRUE(next.restoreRememberedGeometry());
    EXPECT_EQ(next.size(), left.size());
    next.show();
    EXPECT_EQ(next.geometry(), left);
}

}  // namespace
}  // namespace varn
