#pragma once
// The acoustic view: 2D linear acoustics on the scene's grid, solved with a
// staggered leapfrog scheme (pressure at cell centres, velocities on faces).
//
// The visible 192 x 116 cells are surrounded by kAcousticBorder cells of
// perfectly matched layer on every side, rigid behind it, so sound leaves the
// picture as if the space went on. Walls are limp panels obeying the mass law;
// the scene's sources drive the field at their real frequency and amplitude.
//
// Air absorption is not modelled: over the 8 m the grid spans it is a fraction
// of a dB at every frequency the grid carries.

#include <cstdint>
#include <vector>

#include "base/grid.hpp"
#include "scene/scene.hpp"

namespace varn {

inline constexpr double kAcousticCellSize = 0.044;  // m
inline constexpr int kAcousticStepRate = 12000;     // steps per second, a divisor of 48 kHz
inline constexpr int kAcousticStepsPerTick = 400;   // 30 ticks per second
inline constexpr double kAirDensity = 1.2;          // kg/m^3
// Surface mass per drawn cell is density * thickness * kWallThicknessUnit.
inline constexpr double kWallThicknessUnit = 0.1;  // m
inline constexpr double kReferencePressure = 2.0e-5;  // Pa, 0 dB SPL
// Cells of absorbing layer outside the visible grid on each side.
inline constexpr int kAcousticBorder = 12;

// Courant number c*dt/dx over the sliders' range: 0.603 at -20 C (318.5 m/s),
// 0.654 at the default 18 C (about 345 m/s), 0.693 at 50 C and full humidity
// (365.9 m/s), all below the 2D limit 1/sqrt(2). Phase-speed error at 1600 Hz
// along an axis (the worst direction): 4.59 % at the default, 6.16 % at worst.
inline constexpr double kAcousticCourantCold = 0.603;
inline constexpr double kAcousticCourantDefault = 0.654;
inline constexpr double kAcousticCourantHot = 0.693;

// A source that starts, stops or changes fades over 20 ms, so nothing clicks.
inline constexpr int kAcousticFadeSteps = 240;

// Level meter: exponential mean of p^2, updated every second step.
inline constexpr double kAcousticLevelTimeConstant = 0.1;  // s

inline constexpr int kAcousticWidth = kGridWidth + 2 * kAcousticBorder;
inline constexpr int kAcousticHeight = kGridHeight + 2 * kAcousticBorder;
inline constexpr int kAcousticCells = kAcousticWidth * kAcousticHeight;

// One wall panel: a maximal run of wall cells along x (or y) in one row (or
// column), moving as one mass between the air cells at its two ends.
struct AcousticPanel {
    int before = 0;     // air cell on the low side (padded index)
    int after = 0;      // air cell on the high side
    int faceBefore = 0; // face between `before` and the run's first cell
    int faceAfter = 0;  // face between the run's last cell and `after`
    double stepPerMass = 0;  // dt / m''
    double velocity = 0;     // m/s, at the half step
};

// One oscillator feeding the field: a scene source's tone at one cell.
struct AcousticDrive {
    // What the scene said when the drive started; a change means a new drive.
    double x = 0, y = 0, frequency = 0, amplitude = 0;
    int cell = -1;          // padded index, -1 when silent (on a wall or no tone)
    double sinPhase = 0;    // rotation state: sin and cos of the phase
    double cosPhase = 1;
    double sinStep = 0;     // sin and cos of the phase advance per step
    double cosStep = 1;
    double gain = 0;        // pressure added per step at full envelope and unit sin, Pa
    int fadeStep = 0;       // steps into the current fade
    bool fadingOut = false;
};

// All storage of the view. Default-constructed it holds nothing; the first
// reset allocates. Members are the solver's own: read them through the
// functions below.
struct AcousticField {
    bool allocated = false;
    long long steps = 0;

    // Padded grid, row-major, each array with kAcousticWidth zeros before and
    // after so that neighbours of edge cells read as rigid, silent space.
    // vx[i] is the face between cell i and its right neighbour, vy[i] the
    // face between i and the cell below. px and py, the split halves of the
    // pressure, are used in the border only.
    std::vector<float> pStore, vxStore, vyStore, pxStore, pyStore;
    std::vector<float> level;        // visible cells, mean p^2 in Pa^2
    std::vector<std::uint8_t> wall;  // padded cells
    std::vector<AcousticPanel> panelsX, panelsY;

    // The layer's loss depends on the column for x and on the row for y:
    // per column, the vx face's and px's factors; per row, vy's and py's.
    std::vector<float> columnVelocityKeep, columnVelocityStep, columnPressureKeep, columnPressureStep;
    std::vector<float> rowVelocityKeep, rowVelocityStep, rowPressureKeep, rowPressureStep;

    // What walls change on top of the uniform step, listed by row (each with
    // kAcousticHeight + 1 offsets): faces set to a panel's velocity or held
    // at 0, cells held at 0, and air cells that lose to an absorbing wall face.
    struct FaceFix {
        int face;
        int panel;  // -1: held still
    };
    struct AbsorbingCell {
        int cell;
        int border;     // in the border: both halves of the split pressure lose
        float keepNew;  // 1 / (1 + h)
        float takeOld;  // h / (1 + h)
    };
    std::vector<FaceFix> fixX, fixY;
    std::vector<int> fixXRow, fixYRow;
    struct Span {
        int from, to;  // padded indices, `to` exclusive
    };
    std::vector<Span> wallSpans;  // wall cells between a row's first and last air cell
    std::vector<int> wallSpanRow;
    std::vector<int> airFrom, airTo;  // per row: first air column, one past the last (equal: none)
    std::vector<AbsorbingCell> absorbing;
    std::vector<int> absorbingRow;
    std::vector<float> absorbingOld;  // p (or px, py in the border) before the update

    std::vector<AcousticDrive> drives;   // one per scene source, in order
    std::vector<AcousticDrive> fading;   // drives of removed or changed sources
    std::vector<AcousticDrive> scratch;  // kept for matching without allocating
    std::vector<double> fade;            // raised-cosine onset, kAcousticFadeSteps + 1 values

    // What the coefficients were computed for.
    bool coefficientsValid = false;
    double soundSpeed = 0;
    std::uint64_t wallGeneration = 0;
    const void* wallStorage = nullptr;
};

// Allocates on first use; the field at rest, step count 0, the sources'
// drives forgotten, levels 0.
void resetAcousticField(AcousticField& field);

// Runs `steps` steps of the scene (walls, sources, listener, atmosphere as
// they are now; brings coefficients and source drives up to date first). If
// `ears` is not null it receives 2*steps floats, interleaved left,right, the
// ears' pressure in Pa after each step.
void advanceAcousticField(AcousticField& field, const Scene& scene, int steps, float* ears);

long long acousticStepCount(const AcousticField& field);
double acousticPressure(const AcousticField& field, int x, int y);  // visible cell, Pa
double acousticLevelDb(const AcousticField& field, int x, int y);   // visible cell, dB SPL, >= 0
// kCellCount values, row-major like WallGrid.
void acousticPressureMap(const AcousticField& field, std::vector<double>& out);
void acousticLevelMap(const AcousticField& field, std::vector<double>& out);  // dB SPL

// The scheme's own energy per metre of depth, J/m: sum over cells of
// p^2/(rho c^2) and over faces of rho v(n-1/2).v(n+1/2), times dx^2/2, plus
// each panel's m'' V(n-1/2) V(n+1/2) dx/2. Without sources and losses it is
// constant step to step; losses only lower it. The next half-step velocities
// are computed here, not stored.
double acousticEnergy(const AcousticField& field);

// Sets the pressure of a visible air cell (an initial condition: a pulse).
void setAcousticPressure(AcousticField& field, int x, int y, double pressure);

// Pressure at a point in cell units (cell centres at integers), bilinear,
// anywhere on the padded grid (the border lies at -kAcousticBorder..).
double acousticPressureAt(const AcousticField& field, double x, double y);

// sin and cos of `x` from + - * / alone, so that every platform gets the same
// bits (the oscillators' and pulses' setup uses it).
void portableSinCos(double x, double& s, double& c);

}  // namespace varn
