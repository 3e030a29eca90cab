#include "audio/snapshot.hpp"

#include <mutex>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "sim/lab.hpp"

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
    const Scene& scene = lab.scene;
    // The pickup and the walls' pass map need no lock of the audio side: keep
    // the locked region short and free of anything that grows with the grid.
    const Pickup pickup = fieldPickup ? listenerPickup(lab.field.current, scene.listener) : Pickup{};
    refreshWallPassMap(audio.wallPass, scene.grid);

    std::lock_guard<std::mutex> lock(audio.snapshotLock);
    AudioSnapshot& s = audio.snapshot;
    s.listenerPresent = scene.listener.present;
    if (scene.listener.present) {
        // Without a listener the last published position stays, unread.
        s.listenerX = scene.listener.x;
        s.listenerY = scene.listener.y;
    }
    s.temperatureC = scene.atmosphere.temperatureC;
    s.humidity = scene.atmosphere.humidity;
    s.sources = scene.sources;
    s.pickupLeft = pickup.left;
    s.pickupRight = pickup.right;
    // Inside the lock: the mixer must never see sources and gains of
    // different steps.
    computeSourceGains(s, audio.wallPass);
    audio.masterVolume.store(volume);
}

}  // namespace varn
