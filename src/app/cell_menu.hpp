#pragma once
// The right-click menu on the screen: built for one cell, shown (the tick
// and painting keep running in its event loop while it is open), then the
// choice applied as one undo step.

#include <QPoint>

#include "app/controls.hpp"
#include "base/grid.hpp"

class QWidget;

namespace varn {

struct Session;
class UndoHistory;

// The chosen command is one step of `history`. Returns whether the window
// should be repainted (false when the menu was dismissed or held nothing to
// choose).
bool openCellMenu(Session& session, UndoHistory& history, CellCoord cell,
                  QPoint screenPoint, const Controls& controls, QWidget* parent);

}  // namespace varn
