#pragma once

#include <cstdint>
#include <string>

/** Counts what a thread does inside a watched stretch of code: every heap allocation and
    free, and every lock or wait on a mutex, read-write lock, condition or semaphore.

    The counting comes from AudioThreadHooks.cpp, which replaces the global operator new and
    delete, interposes malloc, calloc, realloc, free and the aligned allocators, and
    interposes pthread's lock and wait calls. Sanitizer builds leave the hooks out (the
    sanitizers interpose the same functions); hooksInstalled() then says false and the counts
    stay at zero.

    One lock is the framework's and allowed: libstdc++ guards std::atomic_load and
    std::atomic_store of a std::shared_ptr with a small pool of mutexes inside its own
    library. Locks of a mutex that lives in libstdc++'s storage are counted apart, as
    frameworkLocks.
*/
namespace audio_thread_watch
{
struct Counts
{
    std::uint64_t allocations = 0;     ///< malloc, calloc, realloc, aligned allocations, operator new
    std::uint64_t frees = 0;           ///< free and operator delete of a non-null pointer
    std::uint64_t locks = 0;           ///< locks and waits of anything but the framework's pool
    std::uint64_t frameworkLocks = 0;  ///< locks of libstdc++'s shared-pointer mutex pool

    bool isClean() const noexcept { return allocations == 0 && frees == 0 && locks == 0; }
};

/** True when the counting hooks are linked in and live. */
bool hooksInstalled() noexcept;

/** Why the hooks are not live, for a skip message; empty when they are. */
std::string whyNoHooks();

/** Totals counted inside watched stretches, on every thread, since the last reset. */
Counts counts() noexcept;
void resetCounts() noexcept;

/** The first few offending calls, each with its stack, as text (for a failure message). */
std::string describeOffenders();

/** Marks the calling thread as watched while it lives. Not nestable across threads: each
    thread that runs watched code makes its own. */
class ScopedWatch
{
public:
    ScopedWatch() noexcept;
    ~ScopedWatch();

    ScopedWatch (const ScopedWatch&) = delete;
    ScopedWatch& operator= (const ScopedWatch&) = delete;
};
} // namespace audio_thread_watch
