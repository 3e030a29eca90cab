#include "app/hover_sound.hpp"

#include <canberra.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace varn {

// What the UI thread, the worker and the sound library's callback share. The
// worker holds it too, so a worker left behind still has it.
struct HoverSound::Shared {
    std::mutex lock;
    std::condition_variable changed;
    bool requested = false;  // a request waits for the worker
    bool busy = false;       // from the request until its sound has ended
    bool stop = false;
    bool ended = false;      // the worker is done with the sound library
    int started = 0;
};

namespace {

// Every hover sound uses the same id.
constexpr std::uint32_t kHoverSoundId = 1;

// Called by the sound library (on a thread of its own) when our sound has
// ended, or could not be played after all.
void soundEnded(ca_context*, std::uint32_t, int, void* userdata) {
    auto& shared = *static_cast<HoverSound::Shared*>(userdata);
    std::lock_guard lock(shared.lock);
    shared.busy = false;
    shared.changed.notify_all();
}

ca_context* createContext() {
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS) return nullptr;
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "VARN Acoustic Lab", CA_PROP_APPLICATION_ID,
                            "varn-lab", nullptr);
    return context;
}

// Starts the sound; the first call also connects to the sound server. Either
// may wait as long as the server takes to answer.
bool startSound(ca_context* context, HoverSound::Shared& shared) {
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) != CA_SUCCESS) return false;
    ca_proplist_sets(props, CA_PROP_EVENT_ID, "dialog-information");
    ca_proplist_sets(props, CA_PROP_EVENT_DESCRIPTION, "Pointer over a control");
    ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
    const bool ok = ca_context_play_full(context, kHoverSoundId, props, soundEnded, &shared) == CA_SUCCESS;
    ca_proplist_destroy(props);
    return ok;
}

void worker(std::shared_ptr<HoverSound::Shared> shared) {
    ca_context* context = nullptr;
    bool created = false;
    bool everStarted = false;
    std::unique_lock lock(shared->lock);
    while (true) {
        shared->changed.wait(lock, [&] { return shared->requested || shared->stop; });
        if (shared->stop) {
            // A request still waiting is dropped: no sound of it will end.
            if (shared->requested) shared->busy = false;
            shared->requested = false;
            break;
        }
        shared->requested = false;
        lock.unlock();
        // Created on first use, here, so that the UI thread never meets the
        // sound server.
        if (!created) context = createContext();
        created = true;
        const bool ok = context != nullptr && startSound(context, *shared);
        lock.lock();
        if (ok) {
            ++shared->started;
            everStarted = true;
        } else {
            shared->busy = false;
        }
        shared->changed.notify_all();
    }
    if (context) {
        // The ALSA backend's player thread still runs a little after our
        // sound has ended, and destroying the context unloads the backend
        // under it. So end the sound (it would otherwise play on for as long
        // as a sink that runs ahead takes), wait for the word that it ended,
        // give the thread a moment to return, and only then tear the context
        // down.
        if (everStarted) {
            if (shared->busy) {
                lock.unlock();
                ca_context_cancel(context, kHoverSoundId);
                lock.lock();
            }
            shared->changed.wait_for(lock, std::chrono::seconds(2), [&] { return !shared->busy; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else {
            lock.unlock();
        }
        ca_context_destroy(context);
        lock.lock();
    }
    shared->ended = true;
    shared->changed.notify_all();
}

}  // namespace

HoverSound::HoverSound() : shared_(std::make_shared<Shared>()) {
    worker_ = std::thread(worker, shared_);
    pthread_setname_np(worker_.native_handle(), "varn-hover");
}

HoverSound::~HoverSound() {
    requestStop();
    if (waitStopped(std::chrono::steady_clock::now() + std::chrono::seconds(3))) {
        if (worker_.joinable()) worker_.join();
    } else if (worker_.joinable()) {
        worker_.detach();
    }
}

bool HoverSound::play() {
    ++requests_;
    std::lock_guard lock(shared_->lock);
    if (shared_->busy || shared_->stop) return false;
    shared_->busy = true;
    shared_->requested = true;
    shared_->changed.notify_all();
    return true;
}

bool HoverSound::playing() const {
    std::lock_guard lock(shared_->lock);
    return shared_->busy;
}

int HoverSound::started() const {
    std::lock_guard lock(shared_->lock);
    return shared_->started;
}

void HoverSound::requestStop() {
    std::lock_guard lock(shared_->lock);
    shared_->stop = true;
    shared_->changed.notify_all();
}

bool HoverSound::waitStopped(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(shared_->lock);
    const bool ended = shared_->changed.wait_until(lock, deadline, [&] { return shared_->ended; });
    lock.unlock();
    if (ended && worker_.joinable()) worker_.join();
    return ended;
}

}  // namespace varn
