#pragma once

#include <memory>
#include <mutex>

// The process's one T while anyone holds it: made by the first to ask, gone with the last holder,
// so that an unloaded plug-in leaves no thread or pool behind. Slot tells apart several of one
// type. A T still ending after its last release may briefly live beside a new one.
template <typename T, int slot = 0, typename Make>
std::shared_ptr<T> processWide (Make make)
{
    static std::mutex lock;
    static std::weak_ptr<T> current;

    const std::scoped_lock hold (lock);

    if (auto existing = current.lock())
        return existing;

    std::shared_ptr<T> made (make());
    current = made;
    return made;
}
