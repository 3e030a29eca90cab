#include "sim/acoustic_field.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/simd_level.hpp"
#include "scene/materials.hpp"
#include "scene/speed_of_sound.hpp"
#include "sim/acoustic_step.hpp"

namespace varn {

namespace {

constexpr int W = kAcousticWidth;
constexpr int H = kAcousticHeight;
constexpr int N = kAcousticCells;
constexpr int B = kAcousticBorder;
constexpr std::size_t kStoreSize = static_cast<std::size_t>(N + 2 * W);
constexpr double kDt = 1.0 / kAcousticStepRate;
constexpr double kDx = kAcousticCellSize;
constexpr double kPi = 3.14159265358979323846;

// Absorbing layer: loss graded as (depth/B)^3, its strength set for a
// theoretical normal-incidence reflection of exp(-kPmlLog) (about -80 dB);
// what is left is the grid's own discretisation of the grading.
constexpr int kPmlOrder = 3;
constexpr double kPmlLog = 9.21;

// A drawn wall never weighs less than this per square metre, so the lightest
// panel is still far heavier than the air a face carries (rho dx = 0.05).
constexpr double kMinimumSurfaceMass = 1.0;

float* at(std::vector<float>& v) { return v.data() + W; }
const float* at(const std::vector<float>& v) { return v.data() + W; }

bool inBorder(int cell) {
    const int X = cell % W, Y = cell / W;
    return X < B || X >= W - B || Y < B || Y >= H - B;
}

constexpr int padded(int x, int y) { return (x + B) + W * (y + B); }

// The visible cell whose wall state a padded cell copies: itself inside, the
// nearest edge cell (perpendicular) in the border, the corner cell in a corner.
const WallCell& sourceCell(const WallGrid& grid, int X, int Y) {
    const int x = std::clamp(X - B, 0, kGridWidth - 1);
    const int y = std::clamp(Y - B, 0, kGridHeight - 1);
    return grid[static_cast<std::size_t>(cellIndex(x, y))];
}

double surfaceMass(const WallCell& cell) {
    return materialRow(cell.material).density * cell.thickness * kWallThicknessUnit;
}

// Depth into the absorbing layer, in cells, of a point at padded coordinate u
// (cell centres at integers) along an axis of `visible` cells.
double layerDepth(double u, int visible) {
    const double low = (B - 0.5) - u;
    const double high = u - (B + visible - 0.5);
    return std::max(0.0, std::max(low, high));
}

// sigma * dt / 2 at a depth, for sound speed c.
double halfLoss(double depth, double courant) {
    if (depth <= 0) return 0;
    const double sigmaMaxDt = (kPmlOrder + 1) * courant * kPmlLog / (2.0 * B);
    const double r = depth / B;
    return 0.5 * sigmaMaxDt * r * r * r;
}

// A wall face absorbing `absorption` of normally incident energy behaves as
// a resistance Rs in parallel with the panel: R = (Rs - Z0)/(Rs + Z0) with
// 1 - R^2 = absorption. Its loss on the adjacent air cell, per step and
// halved for the semi-implicit form: S * Z0 / (2 Rs).
double absorptionHalfLoss(double absorption, double courant) {
    const double a = std::clamp(absorption, 0.0, 1.0);
    const double reflection = std::sqrt(1.0 - a);
    return 0.5 * courant * (1.0 - reflection) / (1.0 + reflection);
}

// offsets[y] .. offsets[y + 1] are the entries of row y in a list sorted by index.
template <class List, class Index>
void rowOffsets(const List& list, std::vector<int>& offsets, Index index) {
    offsets.assign(H + 1, 0);
    std::size_t k = 0;
    for (int y = 0; y <= H; ++y) {
        while (k < list.size() && index(list[k]) < W * y) ++k;
        offsets[static_cast<std::size_t>(y)] = static_cast<int>(k);
    }
}

// Panels, and the faces the walls fix: each panel's two end faces, and the
// air-side face of a run held still against the outer edge.
// The panels of one direction: `lines` lines of `length` cells, cell k of
// line j at padded index j * lineStep + k * step.
void addPanels(AcousticField& f, const WallGrid& grid, int lines, int length, int lineStep, int step,
               std::vector<AcousticPanel>& panels, std::vector<AcousticField::FaceFix>& fixes) {
    for (int j = 0; j < lines; ++j) {
        const auto cell = [&](int k) { return j * lineStep + k * step; };
        const auto isWall = [&](int k) { return f.wall[static_cast<std::size_t>(cell(k))] != 0; };
        int k = 0;
        while (k < length) {
            if (!isWall(k)) { ++k; continue; }
            const int first = k;
            double mass = 0;
            for (; k < length && isWall(k); ++k) mass += surfaceMass(sourceCell(grid, cell(k) % W, cell(k) / W));
            const int last = k - 1;
            if (first == 0 || last == length - 1) {  // against the rigid outer edge: held still
                if (first > 0) fixes.push_back({cell(first - 1), -1});
                if (last < length - 1) fixes.push_back({cell(last), -1});
                continue;
            }
            AcousticPanel panel;
            panel.before = cell(first - 1);
            panel.after = cell(last + 1);
            panel.faceBefore = panel.before;
            panel.faceAfter = cell(last);
            panel.stepPerMass = kDt / std::max(mass, kMinimumSurfaceMass);
            const int id = static_cast<int>(panels.size());
            fixes.push_back({panel.faceBefore, id});
            fixes.push_back({panel.faceAfter, id});
            panels.push_back(panel);
        }
    }
}

void rebuildPanels(AcousticField& f, const WallGrid& grid) {
    f.panelsX.clear();
    f.panelsY.clear();
    f.fixX.clear();
    f.fixY.clear();
    addPanels(f, grid, H, W, W, 1, f.panelsX, f.fixX);
    addPanels(f, grid, W, H, 1, W, f.panelsY, f.fixY);
    auto byFace = [](const AcousticField::FaceFix& a, const AcousticField::FaceFix& b) { return a.face < b.face; };
    std::sort(f.fixX.begin(), f.fixX.end(), byFace);
    std::sort(f.fixY.begin(), f.fixY.end(), byFace);
    rowOffsets(f.fixX, f.fixXRow, [](const AcousticField::FaceFix& e) { return e.face; });
    rowOffsets(f.fixY, f.fixYRow, [](const AcousticField::FaceFix& e) { return e.face; });
}

double driveGain(const AcousticDrive& d, double c) {
    if (!(d.frequency > 0) || !(d.amplitude > 0)) return 0;
    // 2D Green's function far field: |p| = (rho w q / 4) sqrt(2 / (pi k r)).
    // Amplitude A means A Pa RMS at r = 1 m, so the line source's peak
    // strength is q = A sqrt2 * 4/(rho w) * sqrt(pi k / 2).
    const double omega = 2 * kPi * d.frequency;
    const double k = omega / c;
    const double q = d.amplitude * std::sqrt(2.0) * 4.0 / (kAirDensity * omega) * std::sqrt(kPi * k / 2.0);
    return kAirDensity * c * c * kDt / (kDx * kDx) * q;
}

AcousticDrive startDrive(const SoundSource& s, const AcousticField& f) {
    AcousticDrive d;
    d.x = s.x;
    d.y = s.y;
    d.frequency = s.frequency;
    d.amplitude = s.amplitude;
    // A tone the grid cannot hold (none, or beyond the step rate's Nyquist
    // limit, or not a number) stays silent rather than poisoning the field.
    const bool playable = std::isfinite(s.frequency) && s.frequency > 0 && s.frequency < 0.5 * kAcousticStepRate &&
                          std::isfinite(s.amplitude) && s.amplitude > 0;
    if (!playable) return d;
    d.cell = acoustic_detail::nearestPaddedCell(s.x, s.y);
    portableSinCos(2 * kPi * s.frequency * kDt, d.sinStep, d.cosStep);
    d.gain = driveGain(d, f.soundSpeed);
    return d;
}

bool sameSource(const AcousticDrive& d, const SoundSource& s) {
    return d.x == s.x && d.y == s.y && d.frequency == s.frequency && d.amplitude == s.amplitude;
}

void retire(AcousticField& f, AcousticDrive d) {
    if (d.gain == 0 || d.cell < 0) return;
    // A drive still fading in leaves from the envelope it has reached.
    const int reached = d.fadingOut ? d.fadeStep : kAcousticFadeSteps - std::min(d.fadeStep, kAcousticFadeSteps);
    d.fadingOut = true;
    d.fadeStep = reached;
    f.fading.push_back(d);
}

// Keeps each unchanged source's oscillator; a changed, new or removed one
// fades out or in. Walks both lists together, so one insertion or deletion
// leaves the other sources untouched.
void syncDrives(AcousticField& f, const SourceList& sources) {
    f.scratch.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SoundSource& s = sources[i];
        if (j < f.drives.size() && sameSource(f.drives[j], s)) {
            f.scratch.push_back(f.drives[j++]);
            continue;
        }
        if (j + 1 < f.drives.size() && sameSource(f.drives[j + 1], s)) {
            retire(f, f.drives[j]);
            ++j;
            f.scratch.push_back(f.drives[j++]);
            continue;
        }
        const bool inserted = i + 1 < sources.size() && j < f.drives.size() && sameSource(f.drives[j], sources[i + 1]);
        if (!inserted && j < f.drives.size()) retire(f, f.drives[j++]);
        f.scratch.push_back(startDrive(s, f));
    }
    while (j < f.drives.size()) retire(f, f.drives[j++]);
    std::swap(f.drives, f.scratch);
}

// Adds one drive's sample for this step and advances its oscillator.
// Returns false once a fading-out drive has gone silent.
bool runDrive(AcousticField& f, AcousticDrive& d) {
    double envelope = 1;
    if (d.fadingOut) {
        envelope = f.fade[static_cast<std::size_t>(kAcousticFadeSteps - d.fadeStep)];
        ++d.fadeStep;
    } else if (d.fadeStep < kAcousticFadeSteps) {
        envelope = f.fade[static_cast<std::size_t>(d.fadeStep)];
        ++d.fadeStep;
    }
    if (d.cell >= 0 && d.gain != 0)
        acoustic_detail::addPressure(f, d.cell, static_cast<float>(d.gain * envelope * d.sinPhase));
    const double s = d.sinPhase * d.cosStep + d.cosPhase * d.sinStep;
    const double c = d.cosPhase * d.cosStep - d.sinPhase * d.sinStep;
    // Pull the rotation back onto the unit circle (first order, no sqrt).
    const double g = 1.5 - 0.5 * (s * s + c * c);
    d.sinPhase = s * g;
    d.cosPhase = c * g;
    return !(d.fadingOut && d.fadeStep > kAcousticFadeSteps);
}

void updateLevels(AcousticField& f) {
    // Exponential mean over 100 ms, stepped every second step (bilinear form
    // of 1 - exp(-2 dt / tau), + - * / only).
    const double r = kDt / kAcousticLevelTimeConstant;
    const float alpha = static_cast<float>(2 * r / (1 + r));
    const float* __restrict p = at(f.pStore);
    float* __restrict level = f.level.data();
    for (int y = 0; y < kGridHeight; ++y) {
        const float* __restrict row = p + padded(0, y);
        float* __restrict out = level + y * kGridWidth;
        for (int x = 0; x < kGridWidth; ++x) out[x] += alpha * (row[x] * row[x] - out[x]);
    }
}

}  // namespace

void portableSinCos(double x, double& s, double& c) {
    constexpr double twoPi = 2 * kPi;
    const double turns = std::nearbyint(x / twoPi);
    const double r = (x - turns * twoPi) / 16.0;  // |r| <= pi/16
    // Taylor series to the 15th power: the first term left out is below 1e-21.
    const double r2 = r * r;
    double sn = 1, cs = 1;
    for (int n = 15; n >= 3; n -= 2) sn = 1 - sn * r2 / (n * (n - 1));
    for (int n = 14; n >= 2; n -= 2) cs = 1 - cs * r2 / (n * (n - 1));
    sn *= r;
    for (int i = 0; i < 4; ++i) {
        const double s2 = 2 * sn * cs;
        const double c2 = cs * cs - sn * sn;
        sn = s2;
        cs = c2;
    }
    s = sn;
    c = cs;
}

namespace acoustic_detail {

int nearestPaddedCell(double x, double y) {
    const double cx = std::clamp(std::floor(x + 0.5), 0.0, double(kGridWidth - 1));
    const double cy = std::clamp(std::floor(y + 0.5), 0.0, double(kGridHeight - 1));
    if (!(cx == cx) || !(cy == cy)) return padded(0, 0);
    return padded(static_cast<int>(cx), static_cast<int>(cy));
}

double injectionScale(const AcousticField& f) {
    return kAirDensity * f.soundSpeed * f.soundSpeed * kDt / (kDx * kDx);
}

void addPressure(AcousticField& f, int cell, float dp) {
    if (f.wall[static_cast<std::size_t>(cell)]) return;
    if (inBorder(cell)) {
        at(f.pxStore)[cell] += 0.5f * dp;
        at(f.pyStore)[cell] += 0.5f * dp;
        at(f.pStore)[cell] = at(f.pxStore)[cell] + at(f.pyStore)[cell];
    } else {
        at(f.pStore)[cell] += dp;
    }
}

void syncCoefficients(AcousticField& f, const Scene& scene) {
    const double c = speedOfSound(scene.atmosphere.temperatureC, scene.atmosphere.humidity);
    const bool wallsChanged = !f.coefficientsValid || f.wallGeneration != scene.grid.generation ||
                              f.wallStorage != static_cast<const void*>(scene.grid.data());
    if (!wallsChanged && c == f.soundSpeed) return;
    const WallGrid& grid = scene.grid;
    if (wallsChanged) {
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) f.wall[static_cast<std::size_t>(X + W * Y)] = sourceCell(grid, X, Y).isWall;
        rebuildPanels(f, grid);
        // A cell that has become wall holds no pressure from now on, and no
        // face touching a wall keeps a velocity from before.
        float* px = at(f.pxStore);
        float* py = at(f.pyStore);
        float* p = at(f.pStore);
        float* vx = at(f.vxStore);
        float* vy = at(f.vyStore);
        for (int i = 0; i < N; ++i) {
            if (!f.wall[static_cast<std::size_t>(i)]) continue;
            px[i] = py[i] = p[i] = 0;
            vx[i] = vy[i] = 0;
            if (i % W > 0) vx[i - 1] = 0;
            if (i >= W) vy[i - W] = 0;
        }
        // The step works on each row from its first air cell to its last;
        // the walls in between are spans to clear.
        f.wallSpans.clear();
        for (int Y = 0; Y < H; ++Y) {
            int lo = 0, hi = W;
            while (lo < W && f.wall[static_cast<std::size_t>(lo + W * Y)]) ++lo;
            while (hi > lo && f.wall[static_cast<std::size_t>(hi - 1 + W * Y)]) --hi;
            f.airFrom[static_cast<std::size_t>(Y)] = lo;
            f.airTo[static_cast<std::size_t>(Y)] = hi;
            for (int X = lo; X < hi;) {
                if (!f.wall[static_cast<std::size_t>(X + W * Y)]) { ++X; continue; }
                const int from = X;
                while (f.wall[static_cast<std::size_t>(X + W * Y)]) ++X;
                f.wallSpans.push_back({from + W * Y, X + W * Y});
            }
        }
        rowOffsets(f.wallSpans, f.wallSpanRow, [](const AcousticField::Span& e) { return e.from; });
    }
    if (c != f.soundSpeed) {
        for (AcousticDrive& d : f.drives) d.gain = driveGain(d, c);
        for (AcousticDrive& d : f.fading) d.gain = driveGain(d, c);
    }
    f.soundSpeed = c;
    f.wallGeneration = grid.generation;
    f.wallStorage = grid.data();
    f.coefficientsValid = true;

    const double courant = c * kDt / kDx;
    const double pressureStep = kAirDensity * c * c * kDt / kDx;
    const double velocityStep = kDt / (kAirDensity * kDx);
    for (int X = 0; X < W; ++X) {
        const std::size_t k = static_cast<std::size_t>(X);
        const double lv = halfLoss(layerDepth(X + 0.5, kGridWidth), courant);
        const double lp = halfLoss(layerDepth(X, kGridWidth), courant);
        const bool edge = X == W - 1;  // the rigid outer edge
        f.columnVelocityKeep[k] = edge ? 0.0f : static_cast<float>((1 - lv) / (1 + lv));
        f.columnVelocityStep[k] = edge ? 0.0f : static_cast<float>(velocityStep / (1 + lv));
        f.columnPressureKeep[k] = static_cast<float>((1 - lp) / (1 + lp));
        f.columnPressureStep[k] = static_cast<float>(pressureStep / (1 + lp));
    }
    for (int Y = 0; Y < H; ++Y) {
        const std::size_t k = static_cast<std::size_t>(Y);
        const double lv = halfLoss(layerDepth(Y + 0.5, kGridHeight), courant);
        const double lp = halfLoss(layerDepth(Y, kGridHeight), courant);
        const bool edge = Y == H - 1;
        f.rowVelocityKeep[k] = edge ? 0.0f : static_cast<float>((1 - lv) / (1 + lv));
        f.rowVelocityStep[k] = edge ? 0.0f : static_cast<float>(velocityStep / (1 + lv));
        f.rowPressureKeep[k] = static_cast<float>((1 - lp) / (1 + lp));
        f.rowPressureStep[k] = static_cast<float>(pressureStep / (1 + lp));
    }
    // Absorbing wall faces around an air cell take from its pressure:
    // p(n+1) (1 + h) = p(n) (1 - h) - (flux terms), h summed over the faces.
    f.absorbing.clear();
    auto isWall = [&](int X, int Y) {
        return X >= 0 && X < W && Y >= 0 && Y < H && f.wall[static_cast<std::size_t>(X + W * Y)] != 0;
    };
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            if (isWall(X, Y)) continue;
            double h = 0;
            const int nx[4] = {X - 1, X + 1, X, X};
            const int ny[4] = {Y, Y, Y - 1, Y + 1};
            for (int k = 0; k < 4; ++k)
                if (isWall(nx[k], ny[k]))
                    h += absorptionHalfLoss(materialRow(sourceCell(grid, nx[k], ny[k]).material).absorption, courant);
            if (h > 0)
                f.absorbing.push_back({X + W * Y, inBorder(X + W * Y) ? 1 : 0, static_cast<float>(1 / (1 + h)),
                                       static_cast<float>(h / (1 + h))});
        }
    rowOffsets(f.absorbing, f.absorbingRow, [](const AcousticField::AbsorbingCell& e) { return e.cell; });
}

// The split update of the border's cells from..to (exclusive) of one row:
// each half of the pressure loses to its own direction's layer.
[[gnu::always_inline]] inline void splitPressure(float* __restrict p, float* __restrict px, float* __restrict py, const float* __restrict vx,
                          const float* __restrict vy, const float* __restrict keepX, const float* __restrict stepX,
                          float keepY, float stepY, int row, int from, int to) {
    for (int X = from; X < to; ++X) {
        const int i = row + X;
        px[i] = keepX[X] * px[i] - stepX[X] * (vx[i] - vx[i - 1]);
        py[i] = keepY * py[i] - stepY * (vy[i] - vy[i - W]);
        p[i] = px[i] + py[i];
    }
}

// Row by row: a row's velocities need the old pressure of that row and the
// one below, and its pressure the new velocities of that row and the one
// above, so each row's pressure is updated right after its velocities and the
// whole step is one pass while the rows are in cache.
[[gnu::always_inline]] inline void stepFieldRows(AcousticField& f) {
    float* __restrict vx = at(f.vxStore);
    float* __restrict vy = at(f.vyStore);
    float* __restrict px = at(f.pxStore);
    float* __restrict py = at(f.pyStore);
    float* __restrict p = at(f.pStore);
    // Panels move with the old pressure on their two sides.
    for (AcousticPanel& panel : f.panelsX)
        panel.velocity += panel.stepPerMass * (double(p[panel.before]) - double(p[panel.after]));
    for (AcousticPanel& panel : f.panelsY)
        panel.velocity += panel.stepPerMass * (double(p[panel.before]) - double(p[panel.after]));
    const float* __restrict ckv = f.columnVelocityKeep.data();
    const float* __restrict csv = f.columnVelocityStep.data();
    const float* __restrict ckp = f.columnPressureKeep.data();
    const float* __restrict csp = f.columnPressureStep.data();
    const float k = f.columnPressureStep[static_cast<std::size_t>(W / 2)];  // rho c^2 dt / dx
    const float bv = f.columnVelocityStep[static_cast<std::size_t>(W / 2)];  // dt / (rho dx)
    for (int Y = 0; Y < H; ++Y) {
        const int row = W * Y;
        const int lo = f.airFrom[static_cast<std::size_t>(Y)];
        const int hi = f.airTo[static_cast<std::size_t>(Y)];
        // Faces from the first air cell on: the one before it and the one
        // after the last are a wall's, set below. Inside the border's
        // columns the x faces lose to the layer; between them they do not.
        {
            const float keep = f.rowVelocityKeep[static_cast<std::size_t>(Y)];
            const float step = f.rowVelocityStep[static_cast<std::size_t>(Y)];
            const int innerFrom = std::max(lo, B), innerTo = std::max(innerFrom, std::min(hi, W - B));
            for (int X = lo; X < std::min(hi, B); ++X) {
                const int i = row + X;
                vx[i] = ckv[X] * vx[i] - csv[X] * (p[i + 1] - p[i]);
                vy[i] = keep * vy[i] - step * (p[i + W] - p[i]);
            }
            for (int X = innerFrom; X < innerTo; ++X) {
                const int i = row + X;
                vx[i] = vx[i] - bv * (p[i + 1] - p[i]);
                vy[i] = keep * vy[i] - step * (p[i + W] - p[i]);
            }
            for (int X = std::max(lo, W - B); X < hi; ++X) {
                const int i = row + X;
                vx[i] = ckv[X] * vx[i] - csv[X] * (p[i + 1] - p[i]);
                vy[i] = keep * vy[i] - step * (p[i + W] - p[i]);
            }
        }
        for (int e = f.fixXRow[static_cast<std::size_t>(Y)]; e < f.fixXRow[static_cast<std::size_t>(Y) + 1]; ++e) {
            const AcousticField::FaceFix& fix = f.fixX[static_cast<std::size_t>(e)];
            vx[fix.face] = fix.panel < 0 ? 0.0f : static_cast<float>(f.panelsX[static_cast<std::size_t>(fix.panel)].velocity);
        }
        for (int e = f.fixYRow[static_cast<std::size_t>(Y)]; e < f.fixYRow[static_cast<std::size_t>(Y) + 1]; ++e) {
            const AcousticField::FaceFix& fix = f.fixY[static_cast<std::size_t>(e)];
            vy[fix.face] = fix.panel < 0 ? 0.0f : static_cast<float>(f.panelsY[static_cast<std::size_t>(fix.panel)].velocity);
        }
        const int absorbFrom = f.absorbingRow[static_cast<std::size_t>(Y)];
        const int absorbTo = f.absorbingRow[static_cast<std::size_t>(Y) + 1];
        for (int e = absorbFrom; e < absorbTo; ++e) {
            const AcousticField::AbsorbingCell& a = f.absorbing[static_cast<std::size_t>(e)];
            f.absorbingOld[2 * static_cast<std::size_t>(e)] = a.border ? px[a.cell] : p[a.cell];
            f.absorbingOld[2 * static_cast<std::size_t>(e) + 1] = py[a.cell];
        }
        const float keepY = f.rowPressureKeep[static_cast<std::size_t>(Y)];
        const float stepY = f.rowPressureStep[static_cast<std::size_t>(Y)];
        if (Y < B || Y >= H - B) {
            splitPressure(p, px, py, vx, vy, ckp, csp, keepY, stepY, row, lo, hi);
        } else {
            splitPressure(p, px, py, vx, vy, ckp, csp, keepY, stepY, row, lo, std::min(hi, B));
            const int innerFrom = std::max(lo, B), innerTo = std::min(hi, W - B);
            for (int X = innerFrom; X < innerTo; ++X) {
                const int i = row + X;
                p[i] = p[i] - k * ((vx[i] - vx[i - 1]) + (vy[i] - vy[i - W]));
            }
            splitPressure(p, px, py, vx, vy, ckp, csp, keepY, stepY, row, std::max(lo, W - B), hi);
        }
        for (int e = absorbFrom; e < absorbTo; ++e) {
            const AcousticField::AbsorbingCell& a = f.absorbing[static_cast<std::size_t>(e)];
            const float old = f.absorbingOld[2 * static_cast<std::size_t>(e)];
            if (a.border) {
                const float oldY = f.absorbingOld[2 * static_cast<std::size_t>(e) + 1];
                px[a.cell] = a.keepNew * px[a.cell] - a.takeOld * old;
                py[a.cell] = a.keepNew * py[a.cell] - a.takeOld * oldY;
                p[a.cell] = px[a.cell] + py[a.cell];
            } else {
                p[a.cell] = a.keepNew * p[a.cell] - a.takeOld * old;
            }
        }
        for (int e = f.wallSpanRow[static_cast<std::size_t>(Y)]; e < f.wallSpanRow[static_cast<std::size_t>(Y) + 1]; ++e) {
            const AcousticField::Span span = f.wallSpans[static_cast<std::size_t>(e)];
            for (int i = span.from; i < span.to; ++i) p[i] = px[i] = py[i] = 0;
        }
    }
}

// The same loops eight floats wide where the processor has AVX2: each lane
// does what the narrower code does, element by element and without fused
// multiply-adds, so every path gives the same bits.
#if VARN_X86_VECTORS
[[gnu::target("avx2")]] void stepFieldAvx2(AcousticField& f) { stepFieldRows(f); }
#endif

void stepField(AcousticField& f) {
#if VARN_X86_VECTORS
    if (activeSimdLevel() == SimdLevel::Avx2) {
        stepFieldAvx2(f);
        return;
    }
#endif
    stepFieldRows(f);
}

void readEars(const AcousticField& f, const Listener& listener, float& left, float& right) {
    if (!listener.present) {
        left = right = 0;
        return;
    }
    left = static_cast<float>(acousticPressureAt(f, listener.x - 2.0, listener.y));
    right = static_cast<float>(acousticPressureAt(f, listener.x + 2.0, listener.y));
}

}  // namespace acoustic_detail

void resetAcousticField(AcousticField& f) {
    if (!f.allocated) {
        f.pxStore.assign(kStoreSize, 0.0f);
        f.pyStore.assign(kStoreSize, 0.0f);
        f.pStore.assign(kStoreSize, 0.0f);
        f.vxStore.assign(kStoreSize, 0.0f);
        f.vyStore.assign(kStoreSize, 0.0f);
        f.columnVelocityKeep.assign(W, 0.0f);
        f.columnVelocityStep.assign(W, 0.0f);
        f.columnPressureKeep.assign(W, 0.0f);
        f.columnPressureStep.assign(W, 0.0f);
        f.rowVelocityKeep.assign(H, 0.0f);
        f.rowVelocityStep.assign(H, 0.0f);
        f.rowPressureKeep.assign(H, 0.0f);
        f.rowPressureStep.assign(H, 0.0f);
        f.fixX.reserve(2 * N);
        f.fixY.reserve(2 * N);
        f.wallSpans.reserve(N / 2 + H);
        f.airFrom.assign(H, 0);
        f.airTo.assign(H, W);
        f.absorbing.reserve(N);
        f.absorbingOld.assign(2 * static_cast<std::size_t>(N), 0.0f);
        f.fixXRow.assign(H + 1, 0);
        f.fixYRow.assign(H + 1, 0);
        f.wallSpanRow.assign(H + 1, 0);
        f.absorbingRow.assign(H + 1, 0);
        f.level.assign(kCellCount, 0.0f);
        f.wall.assign(N, 0);
        // The most runs a grid can hold: every other cell a wall.
        f.panelsX.reserve(static_cast<std::size_t>(H * (W / 2 + 1)));
        f.panelsY.reserve(static_cast<std::size_t>(W * (H / 2 + 1)));
        f.fade.resize(kAcousticFadeSteps + 1);
        for (int n = 0; n <= kAcousticFadeSteps; ++n) {
            double s, c;
            portableSinCos(kPi * n / kAcousticFadeSteps, s, c);
            f.fade[static_cast<std::size_t>(n)] = 0.5 - 0.5 * c;
        }
        f.allocated = true;
    } else {
        for (auto* v : {&f.pxStore, &f.pyStore, &f.pStore, &f.vxStore, &f.vyStore}) std::fill(v->begin(), v->end(), 0.0f);
        std::fill(f.level.begin(), f.level.end(), 0.0f);
        for (AcousticPanel& panel : f.panelsX) panel.velocity = 0;
        for (AcousticPanel& panel : f.panelsY) panel.velocity = 0;
    }
    f.drives.clear();
    f.fading.clear();
    f.steps = 0;
}

void advanceAcousticField(AcousticField& f, const Scene& scene, int steps, float* ears) {
    if (!f.allocated) resetAcousticField(f);
    acoustic_detail::syncCoefficients(f, scene);
    syncDrives(f, scene.sources);
    for (int n = 0; n < steps; ++n) {
        acoustic_detail::stepField(f);
        for (AcousticDrive& d : f.drives) runDrive(f, d);
        if (!f.fading.empty()) {
            std::size_t kept = 0;
            for (std::size_t k = 0; k < f.fading.size(); ++k)
                if (runDrive(f, f.fading[k])) f.fading[kept++] = f.fading[k];
            f.fading.resize(kept);
        }
        ++f.steps;
        if (f.steps % 2 == 0) updateLevels(f);
        if (ears != nullptr) acoustic_detail::readEars(f, scene.listener, ears[2 * n], ears[2 * n + 1]);
    }
}

long long acousticStepCount(const AcousticField& f) { return f.steps; }

double acousticPressure(const AcousticField& f, int x, int y) {
    if (!f.allocated || x < 0 || y < 0 || x >= kGridWidth || y >= kGridHeight) return 0;
    return at(f.pStore)[padded(x, y)];
}

double acousticLevelDb(const AcousticField& f, int x, int y) {
    if (!f.allocated || x < 0 || y < 0 || x >= kGridWidth || y >= kGridHeight) return 0;
    const double meanSquare = f.level[static_cast<std::size_t>(cellIndex(x, y))];
    const double ref2 = kReferencePressure * kReferencePressure;
    if (!(meanSquare > ref2)) return 0;
    return 10.0 * std::log10(meanSquare / ref2);
}

void acousticPressureMap(const AcousticField& f, std::vector<double>& out) {
    out.resize(kCellCount);
    for (int y = 0; y < kGridHeight; ++y)
        for (int x = 0; x < kGridWidth; ++x) out[static_cast<std::size_t>(cellIndex(x, y))] = acousticPressure(f, x, y);
}

void acousticLevelMap(const AcousticField& f, std::vector<double>& out) {
    out.resize(kCellCount);
    for (int y = 0; y < kGridHeight; ++y)
        for (int x = 0; x < kGridWidth; ++x) out[static_cast<std::size_t>(cellIndex(x, y))] = acousticLevelDb(f, x, y);
}

double acousticEnergy(const AcousticField& f) {
    if (!f.allocated || !f.coefficientsValid) return 0;
    const double c = f.soundSpeed;
    const float* p = at(f.pStore);
    const float* vx = at(f.vxStore);
    const float* vy = at(f.vyStore);
    auto air = [&](int i) { return f.wall[static_cast<std::size_t>(i)] == 0; };
    double potential = 0, kinetic = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const int i = X + W * Y;
            potential += double(p[i]) * p[i];
            if (!air(i)) continue;
            // The next half step's velocity, as stepField would compute it;
            // faces against a wall belong to the panels below.
            if (X + 1 < W && air(i + 1)) {
                const float next = f.columnVelocityKeep[static_cast<std::size_t>(X)] * vx[i] -
                                   f.columnVelocityStep[static_cast<std::size_t>(X)] * (p[i + 1] - p[i]);
                kinetic += double(vx[i]) * next;
            }
            if (Y + 1 < H && air(i + W)) {
                const float next = f.rowVelocityKeep[static_cast<std::size_t>(Y)] * vy[i] -
                                   f.rowVelocityStep[static_cast<std::size_t>(Y)] * (p[i + W] - p[i]);
                kinetic += double(vy[i]) * next;
            }
        }
    double panels = 0;
    for (const auto* list : {&f.panelsX, &f.panelsY})
        for (const AcousticPanel& panel : *list) {
            const double next = panel.velocity + panel.stepPerMass * (double(p[panel.before]) - double(p[panel.after]));
            panels += (kDt / panel.stepPerMass) * panel.velocity * next;
        }
    return 0.5 * kDx * kDx * (potential / (kAirDensity * c * c) + kAirDensity * kinetic) + 0.5 * kDx * panels;
}

void setAcousticPressure(AcousticField& f, int x, int y, double pressure) {
    if (!f.allocated) resetAcousticField(f);
    if (x < 0 || y < 0 || x >= kGridWidth || y >= kGridHeight) return;
    const int i = padded(x, y);
    if (f.wall[static_cast<std::size_t>(i)]) return;
    at(f.pStore)[i] = static_cast<float>(pressure);
}

double acousticPressureAt(const AcousticField& f, double x, double y) {
    if (!f.allocated) return 0;
    const double X = std::clamp(x + B, 0.0, double(W - 1));
    const double Y = std::clamp(y + B, 0.0, double(H - 1));
    if (!(X == X) || !(Y == Y)) return 0;
    const int x0 = std::min(static_cast<int>(X), W - 2);
    const int y0 = std::min(static_cast<int>(Y), H - 2);
    const double fx = X - x0, fy = Y - y0;
    const float* p = at(f.pStore);
    const int i = x0 + W * y0;
    return (1 - fy) * ((1 - fx) * p[i] + fx * p[i + 1]) + fy * ((1 - fx) * p[i + W] + fx * p[i + W + 1]);
}

}  // namespace varn
