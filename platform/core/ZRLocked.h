#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

// Reading and writing one member under the mutex that guards it, for classes
// whose accessors may be called from any thread.
namespace zr {

// A copy of the member, taken under the mutex.
template <typename Mutex, typename T> T lockedValue(Mutex& mutex, const T& member)
{
    const std::lock_guard lock(mutex);
    return member;
}

// Replaces the member under the mutex.
template <typename Mutex, typename T> void setLockedValue(Mutex& mutex, T& member, std::type_identity_t<T> value)
{
    const std::lock_guard lock(mutex);
    member = std::move(value);
}

} // namespace zr
