#include "sim/acoustic_field.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

enum Coef { kAvx = 0, kBvx, kAvy, kBvy, kApx, kBpx, kApy, kBpy, kCoefCount };

float* at(std::vector<float>& v) { return v.data() + W; }
const float* at(const std::vector<float>& v) { return v.data() + W; }
float* coef(AcousticField& f, int k) { return f.coefStore.data() + static_cast<std::size_t>(k) * kStoreSize + W; }
const float* coef(const AcousticField& f, int k) {
    return f.coefStore.data() + static_cast<std::size_t>(k) * kStoreSize + W;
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

void rebuildPanels(AcousticField& f, const WallGrid& grid) {
    f.panelsX.clear();
    f.panelsY.clear();
    for (int Y = 0; Y < H; ++Y) {
        int X = 0;
        while (X < W) {
            if (!f.wall[static_cast<std::size_t>(X + W * Y)]) { ++X; continue; }
            const int first = X;
            double mass = 0;
            while (X < W && f.wall[static_cast<std::size_t>(X + W * Y)]) mass += surfaceMass(sourceCell(grid, X++, Y));
            const int last = X - 1;
            if (first == 0 || last == W - 1) continue;  // against the rigid outer edge: held still
            AcousticPanel panel;
            panel.before = first - 1 + W * Y;
            panel.after = last + 1 + W * Y;
            panel.faceBefore = panel.before;
            panel.faceAfter = last + W * Y;
            panel.stepPerMass = kDt / std::max(mass, kMinimumSurfaceMass);
            f.panelsX.push_back(panel);
        }
    }
    for (int X = 0; X < W; ++X) {
        int Y = 0;
        while (Y < H) {
            if (!f.wall[static_cast<std::size_t>(X + W * Y)]) { ++Y; continue; }
            const int first = Y;
            double mass = 0;
            while (Y < H && f.wall[static_cast<std::size_t>(X + W * Y)]) mass += surfaceMass(sourceCell(grid, X, Y++));
            const int last = Y - 1;
            if (first == 0 || last == H - 1) continue;
            AcousticPanel panel;
            panel.before = X + W * (first - 1);
            panel.after = X + W * (last + 1);
            panel.faceBefore = panel.before;
            panel.faceAfter = X + W * last;
            panel.stepPerMass = kDt / std::max(mass, kMinimumSurfaceMass);
            f.panelsY.push_back(panel);
        }
    }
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
    at(f.pxStore)[cell] += 0.5f * dp;
    at(f.pyStore)[cell] += 0.5f * dp;
    at(f.pStore)[cell] = at(f.pxStore)[cell] + at(f.pyStore)[cell];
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
        // A cell that has become wall holds no pressure from now on.
        float* px = at(f.pxStore);
        float* py = at(f.pyStore);
        float* p = at(f.pStore);
        for (int i = 0; i < N; ++i)
            if (f.wall[static_cast<std::size_t>(i)]) px[i] = py[i] = p[i] = 0;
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
    float* avx = coef(f, kAvx);
    float* bvx = coef(f, kBvx);
    float* avy = coef(f, kAvy);
    float* bvy = coef(f, kBvy);
    float* apx = coef(f, kApx);
    float* bpx = coef(f, kBpx);
    float* apy = coef(f, kApy);
    float* bpy = coef(f, kBpy);
    auto isWall = [&](int X, int Y) { return f.wall[static_cast<std::size_t>(X + W * Y)] != 0; };
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) {
            const int i = X + W * Y;
            // Faces to the right of and below the cell.
            const bool openX = X + 1 < W && !isWall(X, Y) && !isWall(X + 1, Y);
            const bool openY = Y + 1 < H && !isWall(X, Y) && !isWall(X, Y + 1);
            const double lx = halfLoss(layerDepth(X + 0.5, kGridWidth), courant);
            const double ly = halfLoss(layerDepth(Y + 0.5, kGridHeight), courant);
            avx[i] = openX ? static_cast<float>((1 - lx) / (1 + lx)) : 0.0f;
            bvx[i] = openX ? static_cast<float>(velocityStep / (1 + lx)) : 0.0f;
            avy[i] = openY ? static_cast<float>((1 - ly) / (1 + ly)) : 0.0f;
            bvy[i] = openY ? static_cast<float>(velocityStep / (1 + ly)) : 0.0f;
            if (isWall(X, Y)) {
                apx[i] = bpx[i] = apy[i] = bpy[i] = 0.0f;
                continue;
            }
            // Absorbing wall faces around the cell take from p = px + py, so
            // both halves lose at the combined rate.
            double absorb = 0;
            const int nx[4] = {X - 1, X + 1, X, X};
            const int ny[4] = {Y, Y, Y - 1, Y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= W || ny[k] < 0 || ny[k] >= H || !isWall(nx[k], ny[k])) continue;
                absorb += absorptionHalfLoss(materialRow(sourceCell(grid, nx[k], ny[k]).material).absorption, courant);
            }
            const double sx = halfLoss(layerDepth(X, kGridWidth), courant) + absorb;
            const double sy = halfLoss(layerDepth(Y, kGridHeight), courant) + absorb;
            apx[i] = static_cast<float>((1 - sx) / (1 + sx));
            bpx[i] = static_cast<float>(pressureStep / (1 + sx));
            apy[i] = static_cast<float>((1 - sy) / (1 + sy));
            bpy[i] = static_cast<float>(pressureStep / (1 + sy));
        }
    }
}

void stepField(AcousticField& f) {
    float* __restrict vx = at(f.vxStore);
    float* __restrict vy = at(f.vyStore);
    float* __restrict px = at(f.pxStore);
    float* __restrict py = at(f.pyStore);
    float* __restrict p = at(f.pStore);
    {
        const float* __restrict a = coef(f, kAvx);
        const float* __restrict b = coef(f, kBvx);
        for (int i = 0; i < N; ++i) vx[i] = a[i] * vx[i] - b[i] * (p[i + 1] - p[i]);
    }
    {
        const float* __restrict a = coef(f, kAvy);
        const float* __restrict b = coef(f, kBvy);
        for (int i = 0; i < N; ++i) vy[i] = a[i] * vy[i] - b[i] * (p[i + W] - p[i]);
    }
    for (AcousticPanel& panel : f.panelsX) {
        panel.velocity += panel.stepPerMass * (double(p[panel.before]) - double(p[panel.after]));
        vx[panel.faceBefore] = vx[panel.faceAfter] = static_cast<float>(panel.velocity);
    }
    for (AcousticPanel& panel : f.panelsY) {
        panel.velocity += panel.stepPerMass * (double(p[panel.before]) - double(p[panel.after]));
        vy[panel.faceBefore] = vy[panel.faceAfter] = static_cast<float>(panel.velocity);
    }
    {
        const float* __restrict a = coef(f, kApx);
        const float* __restrict b = coef(f, kBpx);
        for (int i = 0; i < N; ++i) px[i] = a[i] * px[i] - b[i] * (vx[i] - vx[i - 1]);
    }
    {
        const float* __restrict a = coef(f, kApy);
        const float* __restrict b = coef(f, kBpy);
        for (int i = 0; i < N; ++i) py[i] = a[i] * py[i] - b[i] * (vy[i] - vy[i - W]);
    }
    for (int i = 0; i < N; ++i) p[i] = px[i] + py[i];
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
        f.coefStore.assign(kStoreSize * kCoefCount, 0.0f);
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
    if (!f.allocated) return 0;
    const double c = f.soundSpeed;
    const float* p = at(f.pStore);
    const float* vx = at(f.vxStore);
    const float* vy = at(f.vyStore);
    const float* avx = coef(f, kAvx);
    const float* bvx = coef(f, kBvx);
    const float* avy = coef(f, kAvy);
    const float* bvy = coef(f, kBvy);
    double potential = 0, kinetic = 0;
    for (int i = 0; i < N; ++i) {
        potential += double(p[i]) * p[i];
        // The next half step's velocity, as stepField would compute it.
        const float nx = avx[i] * vx[i] - bvx[i] * (p[i + 1] - p[i]);
        const float ny = avy[i] * vy[i] - bvy[i] * (p[i + W] - p[i]);
        kinetic += double(vx[i]) * nx * (bvx[i] != 0) + double(vy[i]) * ny * (bvy[i] != 0);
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
    at(f.pxStore)[i] = static_cast<float>(0.5 * pressure);
    at(f.pyStore)[i] = static_cast<float>(0.5 * pressure);
    at(f.pStore)[i] = at(f.pxStore)[i] + at(f.pyStore)[i];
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
