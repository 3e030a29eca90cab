#pragma once
// The Experiments... dialog: the ready-made experiments with their titles on
// the left and the chosen one's explanation and things to try on the right.
// Choosing one (Open, a double-click or Enter) accepts the dialog; the
// window then opens the file as it opens any other.

#include <vector>

#include <QDialog>
#include <QString>

#include "scene/scene_file.hpp"

class QListWidget;
class QTextBrowser;

namespace varn {

struct Experiment {
    QString path;
    SceneNotes notes;
};

// Where the experiments are: the installed share/varn-lab/experiments beside
// the program's bin folder, else (a program run from the build tree) the
// source tree's data/experiments. Empty when neither exists.
QString experimentsFolder();

// The experiments in `folder` whose files read, by file name; a file the
// reader refuses is left out (the dialog lists what it can open).
std::vector<Experiment> listExperiments(const QString& folder);

class ExperimentsDialog : public QDialog {
    Q_OBJECT
public:
    ExperimentsDialog(std::vector<Experiment> experiments, QWidget* parent);
    // The chosen experiment's file; empty when none is chosen.
    QString chosenPath() const;

private:
    void showNotes(int row);

    std::vector<Experiment> experiments_;
    QListWidget* list_ = nullptr;
    QTextBrowser* text_ = nullptr;
};

}  // namespace varn
