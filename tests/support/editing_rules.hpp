#pragma once
// Editing rules whose cases run twice, by the same tables: through the
// pointer handlers with plain sidebar values, and through the real window
// with real pointer events. A driver is what differs between the two.

#include <set>
#include <utility>

#include "app/controls.hpp"
#include "app/interaction_state.hpp"
#include "render/field_geometry.hpp"

namespace varn {
struct Scene;
}

namespace varn::testing {

using Cells = std::set<std::pair<int, int>>;

// Every wall cell of the scene, as (x, y).
Cells wallCells(const Scene& scene);

class EditingDriver {
public:
    virtual ~EditingDriver() = default;

    // The scene being edited; the rules change it directly only between events.
    virtual Scene& scene() = 0;
    // Empties the scene: no walls, sources or listener.
    virtual void clearScene() = 0;
    virtual const HoverState& hover() = 0;
    // A cell's pixels in the window's client coordinates.
    virtual Rect cellBlock(CellCoord cell) const = 0;

    // Whether a picker can be put at `selection`: a real one holds only
    // −1 and its own items.
    virtual bool canSelect(ControlId picker, int selection) const = 0;
    virtual void select(ControlId picker, int selection) = 0;
    virtual void setSlider(ControlId slider, int position) = 0;

    // The left button and pointer moves at client points.
    virtual void press(Point p) = 0;
    virtual void move(Point p) = 0;
    virtual void release(Point p) = 0;
};

// The eraser: each cell reported while the button is held, from the press
// on, keeping the material. (A release always comes where the last move
// went in a window; that a release alone erases nothing is the handlers' own
// test.)
void checkEraserCases(EditingDriver& driver);

// Walls take the material picker and the thickness slider as they stand
// when each cell is painted; the rectangle reads them at its release.
void checkPaintMomentCases(EditingDriver& driver);

// The wall tooltip: shown from the 17th pointer event on one wall cell,
// presses and releases counting, reset on another cell and outside the field.
void checkTooltipDwellSteps(EditingDriver& driver);

}  // namespace varn::testing
