#pragma once
// The right-click menu on the screen: built for one cell under SceneLock,
// shown with the lock released (the tick and painting keep running while it
// is open), then the choice applied under the lock again.

#include <mutex>

#include <QPoint>

#include "app/controls.hpp"
#include "base/grid.hpp"

class QWidget;

namespace varn {

struct Session;
class UndoHistory;

// `lock` holds SceneLock on entry and again on return; it is released for
// exactly the time the menu is shown. The chosen command is one step of
// `history`. Returns whether the window should be repainted (false when the
// menu was dismissed or held nothing to choose).
bool openCellMenu(Session& session, UndoHistory& history, std::unique_lock<std::mutex>& lock,
                  CellCoord cell, QPoint screenPoint, const Controls& controls, QWidget* parent);

}  // namespace varn
