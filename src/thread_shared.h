// State a library timer callback writes on its own thread and the main thread reads without a
// lock, so every read must see the latest write: an atomic where the compiler and processor have
// lock-free ones, else volatile (the handheld's ARMv4T and its C++98 compilers have none, but it
// has one core, and a byte or word store cannot tear).
#ifndef CHARGE_THREAD_SHARED_H
#define CHARGE_THREAD_SHARED_H

#if __cplusplus >= 201103L
#include <atomic>
#endif

#include "compile_check.h"

#if __cplusplus >= 201103L && ATOMIC_BOOL_LOCK_FREE == 2 && ATOMIC_INT_LOCK_FREE == 2
typedef std::atomic<bool> SharedFlag;
typedef std::atomic<int> SharedCount;
#else
typedef volatile bool SharedFlag;
typedef volatile int SharedCount;
#endif
CHARGE_COMPILE_CHECK(sizeof(SharedFlag) == 1, a_shared_flag_is_one_byte);

#endif
