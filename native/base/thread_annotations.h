#pragma once

// Clang's thread-safety attributes: which lock guards which member, and which
// functions take, release or need a lock. The Clang build of `make lint`
// (-Wthread-safety) proves them; other compilers see nothing.

#if defined(__clang__)
#define ZQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZQ_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) ZQ_THREAD_ANNOTATION(capability(name))
// An RAII type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY ZQ_THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the lock held.
#define GUARDED_BY(lock) ZQ_THREAD_ANNOTATION(guarded_by(lock))
// What the pointer member points to is used only with the lock held.
#define PT_GUARDED_BY(lock) ZQ_THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller must hold the locks (exclusively, or at least shared).
#define REQUIRES(...) ZQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ZQ_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes or releases the locks (no argument: the object itself).
#define ACQUIRE(...) ZQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ZQ_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ZQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ZQ_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The caller must not hold the locks (the function takes them itself).
#define EXCLUDES(...) ZQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function returns a reference to the lock.
#define RETURN_CAPABILITY(lock) ZQ_THREAD_ANNOTATION(lock_returned(lock))
// Tells the analysis that the lock is held here, for invariants it cannot see.
#define ASSERT_CAPABILITY(lock) ZQ_THREAD_ANNOTATION(assert_capability(lock))
// Opts a function out of the analysis; say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS ZQ_THREAD_ANNOTATION(no_thread_safety_analysis)
