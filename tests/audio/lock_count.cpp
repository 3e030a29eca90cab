/*
 * Keeps a running count per thread, raised by the __wrap_ functions that the macro below defines
 * and read back through locksOnThisThread. The count only grows, so a caller reads it before and
 * after a piece of work and compares the two.
 */
#include "audio/lock_count.hpp"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

namespace {
// Being thread_local, it needs no lock or atomic of its own, and locks taken by other threads do
// not disturb a reading.
thread_local long lockCount = 0;
}

namespace varn::testing {
long locksOnThisThread() { return lockCount; }
}  // namespace varn::testing

// Each wrapper counts, then calls the real function (which under a sanitizer
// is the sanitizer's own interceptor, so it still sees every lock).
#define VARN_COUNTED(ret, name, params, args) \
    extern "C" ret __real_##name params;      \
    extern "C" ret __wrap_##name params {     \
        ++lockCount;                          \
        return __real_##name args;            \
    }

// The count rises before the real call, so a trylock that fails is counted too.
VARN_COUNTED(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
VARN_COUNTED(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
VARN_COUNTED(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
VARN_COUNTED(int, pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const struct timespec* t), (m, c, t))
VARN_COUNTED(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
VARN_COUNTED(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
VARN_COUNTED(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
VARN_COUNTED(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
VARN_COUNTED(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
VARN_COUNTED(int, pthread_cond_clockwait,
             (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
VARN_COUNTED(int, sem_wait, (sem_t * s), (s))
