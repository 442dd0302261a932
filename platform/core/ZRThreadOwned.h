#pragma once

namespace zr {

// The calling thread's own T, made on first use; null once it has gone at
// the thread's end. Code run from another thread-local's destructor (a
// rendering in a thread's last moments) may come after it, and a plain flag,
// readable for the whole life of the thread, tells it so: it then does
// without. There is one T per thread, so each use names a type of its own.
template <typename T> T* threadOwned()
{
    static thread_local constinit bool gone = false;
    struct Owned {
        T value;
        ~Owned() { gone = true; }
    };
    if (gone)
        return nullptr;
    static thread_local Owned owned;
    return &owned.value;
}

} // namespace zr
