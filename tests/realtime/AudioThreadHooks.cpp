/*
 * Replaces the C allocator, the pthread and semaphore waiting calls and global new and delete for
 * the whole program, and counts those made by threads that asked to be watched. A ScopedWatch sets
 * a per-thread flag; each hook calls note(), which tests that flag, raises one of the shared
 * counters and stores a backtrace for the first few events, and then the hook forwards to the real
 * function. Locks whose address lies in libstdc++ are counted apart and leave no backtrace. A test
 * resets the counts, runs its code under a ScopedWatch, then reads counts() and
 * describeOffenders(); hooksInstalled() tells beforehand whether zero counts mean anything.
 */
#include "AudioThreadWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

/*  The counters live here in every build; the interposers only where KESTROVE_RT_HOOKS is 1
    (not in sanitizer builds, whose runtimes interpose the same functions).

    Everything on the hooked paths is plain C: no allocation, no lock, no static object that
    needs constructing, so that a hook can run before main, inside the allocator's callers
    and on any thread.
*/

namespace
{
// Shared by all threads, hence atomic, although only watched threads raise them. Their constant
// initial values let a hook use them before any constructor has run.
std::atomic<std::uint64_t> allocationCount { 0 };
std::atomic<std::uint64_t> freeCount { 0 };
std::atomic<std::uint64_t> lockCount { 0 };
std::atomic<std::uint64_t> frameworkLockCount { 0 };

/** The calling thread runs watched code. */
thread_local bool watching = false;
} // namespace

#if KESTROVE_RT_HOOKS

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

extern "C"
{
// glibc's own entry points, declared by hand. Calling them directly needs no dlsym lookup, which
// could itself allocate and so re-enter the hook that was asking for it.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
/** The calling thread is inside a hook: what the hook itself calls is not counted. */
thread_local bool insideHook = false;

// What a hook reports: release is a free, and lock covers every waiting call, including try-locks,
// condition variables and semaphores.
enum class Kind { allocation, release, lock };

constexpr int mostOffenders = 6;
constexpr int deepestStack = 40;

// One recorded event with its raw return addresses. The fixed array lets it be filled without
// allocating; names are looked up later, in describeOffenders().
struct Offender
{
    Kind kind;
    int depth;
    void* frames[deepestStack];
};

Offender offenders[mostOffenders];
// Counts all recorded events, not just the stored ones, so it can exceed mostOffenders: after 10
// events slots 0 to 5 are filled and this holds 10. Readers must clamp it.
std::atomic<int> offenderCount { 0 };

/** Address ranges of libstdc++'s loaded segments: its shared-pointer mutex pool lies there. */
struct Range
{
    // Half-open: begin belongs to the range, end does not.
    std::uintptr_t begin, end;
};

constexpr int mostRanges = 8;
Range frameworkRanges[mostRanges];
int frameworkRangeCount = 0;

// Callback for dl_iterate_phdr, called once per loaded object. Returning 0 moves on to the next
// object; returning 1 ends the walk at the first one whose path contains "libstdc++".
int findFrameworkRanges (dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, "libstdc++") == nullptr)
        return 0;

    for (int i = 0; i < info->dlpi_phnum && frameworkRangeCount < mostRanges; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        // Only PT_LOAD segments are mapped memory. Their addresses are relative to the object's
        // load address, and p_memsz rather than p_filesz is used so that zero-initialised data,
        // absent from the file, is included.
        if (header.p_type == PT_LOAD)
        {
            const auto begin = (std::uintptr_t) (info->dlpi_addr + header.p_vaddr);
            frameworkRanges[frameworkRangeCount++] = { begin, begin + header.p_memsz };
        }
    }
    return 1;
}

bool isFrameworkMutex (const void* mutex) noexcept
{
    const auto address = (std::uintptr_t) mutex;
    for (int i = 0; i < frameworkRangeCount; ++i)
        if (address >= frameworkRanges[i].begin && address < frameworkRanges[i].end)
            return true;
    return false;
}

// fetch_add gives each caller a slot of its own, so threads recording at once never write the same
// entry. Events past the last slot are only counted. The innermost frames stored are those of the
// hook itself.
void remember (Kind kind) noexcept
{
    const int slot = offenderCount.fetch_add (1);
    if (slot < mostOffenders)
    {
        offenders[slot].kind = kind;
        offenders[slot].depth = backtrace (offenders[slot].frames, deepestStack);
    }
}

/** Counts one event if the calling thread is watched. */
void note (Kind kind, const void* mutex = nullptr) noexcept
{
    // Unwatched threads leave here, so the rest of the program pays little more than a flag test.
    // The second flag stops recursion, should backtrace() allocate or lock.
    if (! watching || insideHook)
        return;

    insideHook = true;

    if (kind == Kind::lock && isFrameworkMutex (mutex))
    {
        frameworkLockCount.fetch_add (1);
    }
    else
    {
        (kind == Kind::allocation ? allocationCount : kind == Kind::release ? freeCount : lockCount).fetch_add (1);
        // Runs while insideHook is still set; clearing the flag earlier would let the backtrace's
        // own calls be counted.
        remember (kind);
    }

    insideHook = false;
}

// RTLD_NEXT searches the objects after this one, so it finds the real function and not the hook of
// the same name, which would call itself for ever. The null test makes this a lookup on demand for
// a lock taken before installHooks() has run.
template <typename Function>
Function resolve (Function& slot, const char* name) noexcept
{
    if (slot == nullptr)
        slot = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return slot;
}

// Null until resolved. As constants they are set before any code runs, so resolve() can rely on
// the null test however early it is called.
int (*realMutexLock) (pthread_mutex_t*) = nullptr;
int (*realMutexTryLock) (pthread_mutex_t*) = nullptr;
int (*realMutexTimedLock) (pthread_mutex_t*, const timespec*) = nullptr;
int (*realRwRead) (pthread_rwlock_t*) = nullptr;
int (*realRwWrite) (pthread_rwlock_t*) = nullptr;
int (*realRwTryRead) (pthread_rwlock_t*) = nullptr;
int (*realRwTryWrite) (pthread_rwlock_t*) = nullptr;
int (*realRwTimedRead) (pthread_rwlock_t*, const timespec*) = nullptr;
int (*realRwTimedWrite) (pthread_rwlock_t*, const timespec*) = nullptr;
int (*realSpinLock) (pthread_spinlock_t*) = nullptr;
int (*realSpinTryLock) (pthread_spinlock_t*) = nullptr;
int (*realCondWait) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
int (*realCondTimedWait) (pthread_cond_t*, pthread_mutex_t*, const timespec*) = nullptr;
int (*realSemWait) (sem_t*) = nullptr;
int (*realSemTimedWait) (sem_t*, const timespec*) = nullptr;

/** Resolves every real function and warms up backtrace() (its first call loads the
    unwinder), before any watched code runs. */
__attribute__ ((constructor (101))) void installHooks()
{
    resolve (realMutexLock, "pthread_mutex_lock");
    resolve (realMutexTryLock, "pthread_mutex_trylock");
    resolve (realMutexTimedLock, "pthread_mutex_timedlock");
    resolve (realRwRead, "pthread_rwlock_rdlock");
    resolve (realRwWrite, "pthread_rwlock_wrlock");
    resolve (realRwTryRead, "pthread_rwlock_tryrdlock");
    resolve (realRwTryWrite, "pthread_rwlock_trywrlock");
    resolve (realRwTimedRead, "pthread_rwlock_timedrdlock");
    resolve (realRwTimedWrite, "pthread_rwlock_timedwrlock");
    resolve (realSpinLock, "pthread_spin_lock");
    resolve (realSpinTryLock, "pthread_spin_trylock");
    resolve (realCondWait, "pthread_cond_wait");
    resolve (realCondTimedWait, "pthread_cond_timedwait");
    resolve (realSemWait, "sem_wait");
    resolve (realSemTimedWait, "sem_timedwait");

    // Walks the objects loaded at this moment; the ranges are not refreshed afterwards, and note()
    // reads them without a lock.
    dl_iterate_phdr (findFrameworkRanges, nullptr);

    void* warmUp[4];
    backtrace (warmUp, 4);
}
} // namespace

//==============================================================================
// The allocator. Everything goes to glibc's own heap, so memory from before the hooks or
// from code that calls the __libc_ functions directly mixes freely.
extern "C"
{
void* malloc (size_t size)
{
    note (Kind::allocation);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    note (Kind::allocation);
    return __libc_calloc (count, size);
}

// One allocation per call, whether the block grows, shrinks or moves; the release of an old block
// is not counted separately.
void* realloc (void* pointer, size_t size)
{
    note (Kind::allocation);
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    // Freeing null does nothing, so it is not an event.
    if (pointer != nullptr)
        note (Kind::release);
    __libc_free (pointer);
}

void* memalign (size_t alignment, size_t size)
{
    note (Kind::allocation);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note (Kind::allocation);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    note (Kind::allocation);
    // Rejects alignments smaller than a pointer or not a power of two: 24 & 23 is 16, so 24 fails,
    // while 32 & 31 is 0 and passes. The call has been counted by then either way.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *result = __libc_memalign (alignment, size);
    return *result == nullptr && size != 0 ? ENOMEM : 0;
}

void* valloc (size_t size)
{
    note (Kind::allocation);
    return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), size);
}

void* pvalloc (size_t size)
{
    note (Kind::allocation);
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or 8192
    // bytes.
    return __libc_memalign (page, (size + page - 1) / page * page);
}

//==============================================================================
// Locks and waits.
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Noted before the call, so the event counts whether or not the lock is contended. The address
    // lets note() recognise libstdc++'s own mutexes. Unlocking is not hooked.
    note (Kind::lock, mutex);
    return resolve (realMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    // A try-lock counts even when it fails to take the lock.
    note (Kind::lock, mutex);
    return resolve (realMutexTryLock, "pthread_mutex_trylock") (mutex);
}

int pthread_mutex_timedlock (pthread_mutex_t* mutex, const timespec* until)
{
    note (Kind::lock, mutex);
    return resolve (realMutexTimedLock, "pthread_mutex_timedlock") (mutex, until);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    note (Kind::lock, lock);
    return resolve (realRwRead, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    note (Kind::lock, lock);
    return resolve (realRwWrite, "pthread_rwlock_wrlock") (lock);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
{
    note (Kind::lock, lock);
    return resolve (realRwTryRead, "pthread_rwlock_tryrdlock") (lock);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
{
    note (Kind::lock, lock);
    return resolve (realRwTryWrite, "pthread_rwlock_trywrlock") (lock);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* lock, const timespec* until)
{
    note (Kind::lock, lock);
    return resolve (realRwTimedRead, "pthread_rwlock_timedrdlock") (lock, until);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* lock, const timespec* until)
{
    note (Kind::lock, lock);
    return resolve (realRwTimedWrite, "pthread_rwlock_timedwrlock") (lock, until);
}

int pthread_spin_lock (pthread_spinlock_t* lock)
{
    note (Kind::lock, (const void*) lock);
    return resolve (realSpinLock, "pthread_spin_lock") (lock);
}

int pthread_spin_trylock (pthread_spinlock_t* lock)
{
    note (Kind::lock, (const void*) lock);
    return resolve (realSpinTryLock, "pthread_spin_trylock") (lock);
}

int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    // The condition's address, not the mutex's, decides whether this counts as a framework lock.
    note (Kind::lock, condition);
    return resolve (realCondWait, "pthread_cond_wait") (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
{
    note (Kind::lock, condition);
    return resolve (realCondTimedWait, "pthread_cond_timedwait") (condition, mutex, until);
}

int sem_wait (sem_t* semaphore)
{
    note (Kind::lock, semaphore);
    return resolve (realSemWait, "sem_wait") (semaphore);
}

int sem_timedwait (sem_t* semaphore, const timespec* until)
{
    note (Kind::lock, semaphore);
    return resolve (realSemTimedWait, "sem_timedwait") (semaphore, until);
}
} // extern "C"

//==============================================================================
// Global operator new and delete go through the counted allocator above.
namespace
{
// operator new must return a non-null pointer even for size 0, where malloc may return null, so
// one byte is requested instead.
void* allocateOrThrow (std::size_t size)
{
    if (void* pointer = malloc (size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    void* pointer = nullptr;
    // Raises small alignments to pointer size, which posix_memalign requires: 4 becomes 8 on a
    // 64-bit system instead of failing with EINVAL.
    if (posix_memalign (&pointer, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) == 0)
        return pointer;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
// The nothrow forms hand malloc's null straight back to the caller.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// Every form ends in free(), the aligned ones too, because aligned blocks come from the same heap.
// Size and alignment are not needed, and deleting null is not counted.
void operator delete (void* pointer) noexcept { free (pointer); }
void operator delete[] (void* pointer) noexcept { free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { free (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { free (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { free (pointer); }

#endif // KESTROVE_RT_HOOKS

//==============================================================================
namespace audio_thread_watch
{
bool hooksInstalled() noexcept
{
#if KESTROVE_RT_HOOKS
    // The mutex pointer stands for all the resolved functions. Without a libstdc++ range, its pool
    // locks would be counted as ordinary ones.
    return realMutexLock != nullptr && frameworkRangeCount > 0;
#else
    return false;
#endif
}

// Tests the same conditions as hooksInstalled(), so the text is empty exactly when that returns
// true.
std::string whyNoHooks()
{
#if KESTROVE_RT_HOOKS
    if (realMutexLock == nullptr)
        return "the real pthread_mutex_lock was not found behind the hook";
    if (frameworkRangeCount == 0)
        return "libstdc++ is not among the loaded objects, so its shared-pointer pool cannot be told apart";
    return {};
#else
    return "this build leaves the hooks out (sanitizer build)";
#endif
}

Counts counts() noexcept
{
    // Four separate loads, not one snapshot: read them when no watched thread is running if they
    // must agree with each other.
    return { allocationCount.load(), freeCount.load(), lockCount.load(), frameworkLockCount.load() };
}

void resetCounts() noexcept
{
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
    frameworkLockCount = 0;
#if KESTROVE_RT_HOOKS
    // Old backtraces stay in their slots but are no longer shown; new events overwrite them from
    // slot 0.
    offenderCount = 0;
#endif
}

// Call it outside a ScopedWatch and after the watched code has finished: building the text
// allocates, which would be counted, and slots may still be being filled. Returns an empty string
// if nothing was recorded.
std::string describeOffenders()
{
    std::string text;
#if KESTROVE_RT_HOOKS
    const int shown = std::min (offenderCount.load(), mostOffenders);
    for (int i = 0; i < shown; ++i)
    {
        const auto& offender = offenders[i];
        text += offender.kind == Kind::allocation ? "allocation" : offender.kind == Kind::release ? "free" : "lock";
        text += " at:\n";

        for (int frame = 0; frame < offender.depth; ++frame)
        {
            Dl_info info {};
            char line[512];
            const auto address = (std::uintptr_t) offender.frames[frame];

            // Prints the nearest exported symbol and the offset into it. Without a symbol it falls
            // back to the offset within the object, which a tool such as addr2line can use; if
            // dladdr finds no object, the zeroed info gives "?" and the plain address.
            if (dladdr (offender.frames[frame], &info) != 0 && info.dli_sname != nullptr)
                std::snprintf (line, sizeof (line), "  #%d %s + 0x%lx (%s)\n", frame, info.dli_sname,
                               (unsigned long) (address - (std::uintptr_t) info.dli_saddr),
                               info.dli_fname != nullptr ? info.dli_fname : "?");
            else
                std::snprintf (line, sizeof (line), "  #%d 0x%lx (%s + 0x%lx)\n", frame, (unsigned long) address,
                               info.dli_fname != nullptr ? info.dli_fname : "?",
                               (unsigned long) (address - (std::uintptr_t) info.dli_fbase));
            text += line;
        }
    }
#endif
    return text;
}

// The flag belongs to the thread, so create and destroy the watch on the same one. It is a flag
// and not a depth count: the end of an inner watch also ends the outer one.
ScopedWatch::ScopedWatch() noexcept { watching = true; }
ScopedWatch::~ScopedWatch() { watching = false; }
} // namespace audio_thread_watch
