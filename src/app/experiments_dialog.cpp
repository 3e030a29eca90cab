/*
 * Finds the experiment files, reads their notes and lets a person choose one. experimentsFolder
 * gives the folder, listExperiments turns it into titled entries, and the dialog shows those
 * beside the notes of the selected row. A list row and its entry in experiments_ share one index,
 * so the list must stay in the order it was filled. The dialog itself opens nothing; the caller
 * asks chosenPath for the file.
 */
#include "app/experiments_dialog.hpp"

#include <algorithm>
#include <string>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace varn {

QString experimentsFolder() {
    // Taken relative to the program, so an installed tree can be moved: from /opt/varn/bin it
    // looks in /opt/varn/share/varn-lab/experiments.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/varn-lab/experiments"));
    if (QDir(installed).exists()) return QDir::cleanPath(installed);
#ifdef VARN_SOURCE_EXPERIMENTS_DIR
    const QString source = QStringLiteral(VARN_SOURCE_EXPERIMENTS_DIR);
    if (QDir(source).exists()) return source;
#endif
    return {};
}

std::vector<Experiment> listExperiments(const QString& folder) {
    std::vector<Experiment> found;
    // An empty path would make QDir stand for the working directory and list whatever lies there.
    if (folder.isEmpty()) return found;
    // Sorting by file name sets the order of the list. The suffix ".varn.json" has 10 characters,
    // the count cut off below when a title is missing, so room.varn.json is listed as room; the
    // two must change together.
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.varn.json")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) {
        Experiment e;
        e.path = QDir(folder).filePath(name);
        Scene scene;
        std::string error;
        // A file that fails to read is left out and its error dropped, so one bad file does not
        // hide the others.
        if (!readSceneFile(e.path.toStdString(), scene, e.notes, error)) continue;
        // A file without a title is listed by its name.
        if (e.notes.title.empty()) e.notes.title = name.chopped(10).toStdString();
        found.push_back(std::move(e));
    }
    return found;
}

ExperimentsDialog::ExperimentsDialog(std::vector<Experiment> experiments, QWidget* parent)
    : QDialog(parent), experiments_(std::move(experiments)) {
    setObjectName(QStringLiteral("experimentsDialog"));
    setWindowTitle(QStringLiteral("Experiments"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("experimentsList"));
    for (const Experiment& e : experiments_) list_->addItem(QString::fromStdString(e.notes.title));
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("experimentsText"));
    text_->setMinimumWidth(360);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    open->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected before the first row is selected at the end of the constructor, so that selection
    // already fills the notes and enables Open.
    connect(list_, &QListWidget::currentRowChanged, this, [this, open](int row) {
        open->setEnabled(row >= 0);
        showNotes(row);
    });
    connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });

    auto* panes = new QHBoxLayout;
    panes->addWidget(list_, 1);
    panes->addWidget(text_, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panes);
    layout->addWidget(buttons);
    resize(720, 420);
    if (experiments_.empty())
        text_->setPlainText(QStringLiteral("No experiments were found: they are installed in "
                                           "share/varn-lab/experiments."));
    else
        list_->setCurrentRow(0);
}

// Cancel leaves the row selected, so a path here does not mean that Open was pressed; the dialog's
// result tells that.
QString ExperimentsDialog::chosenPath() const {
    const int row = list_->currentRow();
    return row >= 0 && row < static_cast<int>(experiments_.size()) ? experiments_[static_cast<std::size_t>(row)].path
                                                                    : QString();
}

void ExperimentsDialog::showNotes(int row) {
    if (row < 0 || row >= static_cast<int>(experiments_.size())) {
        text_->clear();
        return;
    }
    const SceneNotes& notes = experiments_[static_cast<std::size_t>(row)].notes;
    // Built as HTML from escaped text, so a note's own < and & show as written.
    const auto html = [](const std::string& text) {
        // Escaping comes first; the other way round, the inserted line-break tags would be escaped
        // too and shown as text.
        return QString::fromStdString(text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    // Both texts go into a single arg call, so a %2 written in a title is not taken for the second
    // placeholder.
    QString out = QStringLiteral("<h3>%1</h3><p>%2</p>").arg(html(notes.title), html(notes.explanation));
    if (!notes.thingsToTry.empty()) {
        out += QStringLiteral("<p><b>Things to try</b></p><ul>");
        for (const std::string& thing : notes.thingsToTry) out += QStringLiteral("<li>%1</li>").arg(html(thing));
        out += QStringLiteral("</ul>");
    }
    text_->setHtml(out);
}

}  // namespace varn
