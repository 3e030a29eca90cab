#pragma once

namespace varn {

// How the field is simulated, shown and heard; in the view picker's order.
enum class ViewKind {
    // The ordinary lab: the heat map of the field.
    HeatMap,
    // The teaching view: sources drive the field at a visual frequency that
    // follows their pitch, the picture is exposed to the waves' level, and
    // the field's pickup stays out of the sound.
    VisibleWaves,
    // The physical simulation (sim/acoustic_field.hpp), which the listener
    // hears: its level map, or its instantaneous pressure. The two show one
    // field, so switching between them restarts nothing.
    AcousticLevel,
    AcousticPressure,
};

constexpr bool isAcoustic(ViewKind kind) {
    return kind == ViewKind::AcousticLevel || kind == ViewKind::AcousticPressure;
}

}  // namespace varn
