#include "app/tick.hpp"

#include "render/colourise.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"

namespace varn {

namespace {
// Six ticks of 33 ms: the status bar refreshes five times a second.
constexpr int kTicksPerStatusRefresh = 6;
}  // namespace

TickRepaint onTick(Lab& lab, AudioEngine& audio, const TickInputs& inputs) {
    setAtmosphere(lab.atmosphere, inputs.temperatureC, inputs.humidity, inputs.speedBoost);
    moveListener(lab.listener, lab.grid, inputs.keys);
    // A fixed step, never the measured interval: simulated time follows the tick count.
    stepField(lab, audio, kTickDt, inputs.volume);
    colouriseField(lab);

    TickRepaint repaint;
    repaint.fieldView = true;
    lab.statusRefreshCounter += 1;
    if (lab.statusRefreshCounter >= kTicksPerStatusRefresh) {
        lab.statusRefreshCounter = 0;
        repaint.statusBar = true;
    }
    return repaint;
}

void onMovementKey(Lab& lab, MoveKeys keys) {
    moveListener(lab.listener, lab.grid, keys);
}

}  // namespace varn
