#include "audio/snapshot.hpp"

#include "audio/audio_engine.hpp"
#include "base/clamp.hpp"

namespace varn {

Pickup listenerPickup(const PressureField& field, const Listener& listener) {
    if (!listener.present) return {};
    // Clamped to the interior so that the side reads i-2..i+2 stay inside the
    // array. They are taken as plain offsets of the row-major field: at the
    // first and last interior columns the outer read wraps into the
    // neighbouring row; the pickup tests pin that sampling.
    const int c = truncClamp(listener.x, 1, kGridWidth - 2);
    const int r = truncClamp(listener.y, 1, kGridHeight - 2);
    const std::size_t i = static_cast<std::size_t>(cellIndex(c, r));
    const double centre = field[i] * 0.42;
    Pickup p;
    p.left = (field[i - 1] * 0.82 + field[i - 2] * 0.18) * 0.58 + centre;
    p.right = (field[i + 1] * 0.82 + field[i + 2] * 0.18) * 0.58 + centre;
    return p;
}

void publishAudioSnapshot(const Lab& lab, AudioEngine& audio, double volume, bool fieldPickup) {
    audio.publisher.publish(lab, fieldPickup);
    audio.masterVolume.store(volume);
}

}  // namespace varn
