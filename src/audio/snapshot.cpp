#include "audio/snapshot.hpp"

#include <mutex>
#include <utility>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "sim/lab.hpp"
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
    const Scene& scene = lab.scene;
    // Everything is worked out into the publisher's staging snapshot without
    // the lock; under it the staging and the published snapshots only trade
    // their contents, so the mixer never waits on the gains, and sources and
    // gains it sees always come from the same step. The staging snapshot then
    // holds an older publication, which the next one overwrites field by field.
    const Pickup pickup = fieldPickup ? listenerPickup(lab.field.current, scene.listener) : Pickup{};
    refreshWallPassMap(audio.wallPass, scene.grid);

    AudioSnapshot& s = audio.staging;
    s.listenerPresent = scene.listener.present;
    if (scene.listener.present) {
        s.listenerX = scene.listener.x;
        s.listenerY = scene.listener.y;
    } else {
        // Without a listener the last published position stays, unread. This
        // thread is the only one that changes `snapshot`, so it may read it
        // without the lock.
        s.listenerX = audio.snapshot.listenerX;
        s.listenerY = audio.snapshot.listenerY;
    }
    s.temperatureC = scene.atmosphere.temperatureC;
    s.humidity = scene.atmosphere.humidity;
    s.sources = scene.sources;
    s.pickupLeft = pickup.left;
    s.pickupRight = pickup.right;
    computeSourceGains(s, audio.wallPass, audio.tracedLines);

    std::lock_guard<std::mutex> lock(audio.snapshotLock);
    std::swap(audio.snapshot, audio.staging);
    audio.masterVolume.store(volume);
}

}  // namespace varn
