// Gains and publication as first written: every sample point of every line
// looks the cell up in the grid and works out its loss and its air neighbours.

#include <cmath>
#include <cstddef>

#include "reference/reference.hpp"
#include "sim/lab.hpp"
#include "base/clamp.hpp"

namespace varn::reference {

namespace {

// Clamps while the value is still a double, so a coordinate far outside the int range never
// reaches the cast.
int truncClamp(double v, int lo, int hi) {
    return static_cast<int>(clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}

bool isWallAt(const WallGrid& grid, int x, int y) {
    return grid[static_cast<std::size_t>(cellIndex(x, y))].isWall;
}

// A side beyond the grid does not count as air, so a wall in a corner can touch air on two sides
// at most.
bool touchesAir(const WallGrid& grid, int x, int y) {
    return (x > 0 && !isWallAt(grid, x - 1, y)) || (x < kGridWidth - 1 && !isWallAt(grid, x + 1, y)) ||
           (y > 0 && !isWallAt(grid, x, y - 1)) || (y < kGridHeight - 1 && !isWallAt(grid, x, y + 1));
}

}  // namespace

double lineTransmission(const WallGrid& grid, double ax, double ay, double bx, double by) {
    const double len = std::hypot(bx - ax, by - ay);
    int n = static_cast<int>(clamp(std::trunc(len), 0.0, 1.0e6));
    if (n < 1) n = 1;
    double T = 1.0;
    int border = 0;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double px = t * (bx - ax);
        const double x = px + ax;
        const double py = t * (by - ay);
        const double y = py + ay;
        const int cx = truncClamp(x, 0, kGridWidth - 1);
        const int cy = truncClamp(y, 0, kGridHeight - 1);
        const WallCell& cell = grid[static_cast<std::size_t>(cellIndex(cx, cy))];
        if (!cell.isWall) continue;
        const double th = clamp(cell.thickness, 0.05, 3.0);
        // Loss is charged per sample point, not per distinct cell, so a cell hit twice attenuates
        // twice. With transmission 0.5 and thickness 1.0 the loss is 0.5 * 0.63 = 0.315, leaving T
        // at 0.685 of its value.
        const double loss =
            clamp((1.0 - materialRow(cell.material).transmission) * (th * 0.28 + 0.35), 0.02, 0.995);
        T = T * (1.0 - loss);
        if (touchesAir(grid, cx, cy)) border = border + 1;
    }
    // Wall samples that touch air let some sound around the obstacle. The leak reaches its cap of
    // 0.28 at 13 such samples, and it only fills in what T has blocked: T = 0.1 with two samples
    // gives 0.9 * 0.044 + 0.1 = 0.1396.
    const double leak = clamp(border * 0.022, 0.0, 0.28);
    const double result = (1.0 - T) * leak + T;
    return clamp(result, 0.001, 1.0);
}

// Sources, listener and humidity must already be in the snapshot. The gains are resized to match
// the sources index for index, and are left empty when there are none.
void computeSourceGains(AudioSnapshot& snapshot, const WallGrid& grid) {
    const std::size_t count = snapshot.sources.size();
    snapshot.gains.resize(count);
    if (count == 0) return;
    // Without a listener the first source's position is the hearing point, so that source itself
    // gets distance 1 and a centred pan. Reading index 0 relies on the early return above.
    double rx = snapshot.sources[0].x;
    double ry = snapshot.sources[0].y;
    if (snapshot.listenerPresent) {
        rx = snapshot.listenerX;
        ry = snapshot.listenerY;
    }
    const double humidity = snapshot.humidity;
    for (std::size_t i = 0; i < count; ++i) {
        const SoundSource& src = snapshot.sources[i];
        const double dx = src.x - rx;
        const double dy = src.y - ry;
        double d = std::hypot(dx, dy);
        if (d < 1.0) d = 1.0;
        const double occ = lineTransmission(grid, src.x, src.y, rx, ry);
        const double khz = src.frequency / 1000.0;
        // Absorption grows with the square of the frequency and with dryness: 1 kHz at humidity
        // 0.5 gives 0.00035 + 0.0008 + 0.00125 = 0.0024 per unit of distance, before the 0.65
        // scale.
        const double absorption = ((khz * khz) * 0.00035 + 0.0008) + (1.0 - humidity) * 0.0025;
        const double air = std::exp(-absorption * d * 0.65);
        const double spread = 1.0 / (0.004 * (d * d) + 0.07 * d + 1.0);
        const double g = air * (spread * occ) * 1.35;
        // Pan saturates 24 cells to either side, where the quieter ear still gets 0.02 of g. At dx
        // = 12 pan is 0.24, so left gets 0.26 and right 0.74.
        const double pan = clamp(dx / 24.0, -1.0, 1.0) * 0.48;
        snapshot.gains[i].left = (0.5 - pan) * g;
        snapshot.gains[i].right = (0.5 + pan) * g;
    }
}

void publish(const Lab& lab, AudioSnapshot& s) {
    const Pickup pickup = listenerPickup(lab.field.current, lab.scene.listener);
    s.listenerPresent = lab.scene.listener.present;
    // With no listener the old coordinates stay in the snapshot; the gains ignore them because
    // listenerPresent is false.
    if (lab.scene.listener.present) {
        s.listenerX = lab.scene.listener.x;
        s.listenerY = lab.scene.listener.y;
    }
    s.temperatureC = lab.scene.atmosphere.temperatureC;
    s.humidity = lab.scene.atmosphere.humidity;
    s.sources = lab.scene.sources;
    s.pickupLeft = pickup.left;
    s.pickupRight = pickup.right;
    // Comes last because it reads the listener, humidity and sources copied above.
    computeSourceGains(s, lab.scene.grid);
}

}  // namespace varn::reference
