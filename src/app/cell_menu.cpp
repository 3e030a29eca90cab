#include "app/cell_menu.hpp"

#include <QAction>
#include <QMenu>
#include <QString>

#include "app/cell_menu_model.hpp"
#include "app/session.hpp"
#include "app/undoable_edits.hpp"

namespace varn {

bool openCellMenu(Session& session, UndoHistory& history, CellCoord cell,
                  QPoint screenPoint, const Controls& controls, QWidget* parent) {
    const CellMenu model = buildCellMenu(session.lab.scene, cell, &session.bench);
    // Nothing to offer: no command can result, and an empty popup box would
    // only have to be dismissed.
    if (model.items.empty()) return false;

    int command = kCommandNone;
    {
        QMenu menu(parent);
        // A click that dismisses the menu must not also act on the window
        // below (a press in the field would start a drag with the current tool).
        menu.setAttribute(Qt::WA_NoMouseReplay);
        for (const CellMenuItem& item : model.items) {
            if (item.isSeparator()) {
                menu.addSeparator();
            } else {
                menu.addAction(QString::fromUtf8(item.label))->setData(item.id);
            }
        }
        if (const QAction* chosen = menu.exec(screenPoint)) command = chosen->data().toInt();
    }  // Gone before the command is applied: its teardown may deliver pointer events.

    if (applyBenchCommand(session.bench, model, command)) return true;
    return applyCellMenuCommandUndoable(session, history, model, command, controls);
}

}  // namespace varn
