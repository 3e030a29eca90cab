#include "audio/snapshot_publisher.hpp"

#include <algorithm>

#include "audio/snapshot_handover.hpp"
#include "scene/entities.hpp"
#include "sim/lab.hpp"

namespace varn {

void SnapshotPublisher::publish(const Lab& lab, bool fieldPickup) {
    const Scene& scene = lab.scene;
    // Everything is worked out into the slot this thread owns; the audio
    // thread sees none of it until the handover, so sources and gains it
    // mixes always come from the same step. The slot holds an older
    // publication, which this one overwrites field by field.
    const Pickup pickup = fieldPickup ? listenerPickup(lab.field.current, scene.listener) : Pickup{};
    refreshWallPassMap(wallPass_, scene.grid);

    const AudioSnapshot& previous = lastPublished();
    AudioSnapshot& s = beginPublication();
    s.listenerPresent = scene.listener.present;
    // Without a listener the last published position stays, unread.
    s.listenerX = scene.listener.present ? scene.listener.x : previous.listenerX;
    s.listenerY = scene.listener.present ? scene.listener.y : previous.listenerY;
    s.temperatureC = scene.atmosphere.temperatureC;
    s.humidity = scene.atmosphere.humidity;
    s.sources = scene.sources;
    s.pickupLeft = pickup.left;
    s.pickupRight = pickup.right;
    computeSourceGains(s, wallPass_, tracedLines_);
    finishPublication();
}

AudioSnapshot& SnapshotPublisher::beginPublication() { return handover_.publisherSlot().snapshot; }

void SnapshotPublisher::finishPublication() {
    SnapshotSlot& slot = handover_.publisherSlot();
    const std::size_t sources = slot.snapshot.sources.size();
    const std::size_t audioRoom = handover_.audioRoom();
    if (sources <= audioRoom) {
        // Nothing to trade: a spare left here, by this thread or by the audio
        // thread, is no longer held by anyone and is freed now.
        slot.spare = MixerWorkspace{};
    } else if (slot.spare.room() < sources) {
        // Doubled, so that sources added one by one reallocate only now and then.
        slot.spare = MixerWorkspace::withRoomFor(std::max(sources, std::min(2 * audioRoom, kMaxSources)));
    }
    handover_.publish();
}

const AudioSnapshot& SnapshotPublisher::lastPublished() const { return handover_.lastPublished(); }

}  // namespace varn
