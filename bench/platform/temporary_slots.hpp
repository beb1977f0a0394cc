#pragma once

// The table behind platform/temporary_files on every system: fixed slots of
// paths in the system's characters, so that a signal handler (POSIX) or the
// console's handler thread (Windows) reads it without allocating or locking.
// A slot is free, being filled, or holds a path to remove.

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace mppt::platform {

template <typename Char, std::size_t kLongestPath_chars>
class TemporarySlots {
public:
    // Copies `path` into a free slot; its number, or -1 when the path is too
    // long or every slot is taken.
    int remember(std::basic_string_view<Char> path) noexcept {
        if (path.size() >= kLongestPath_chars) return -1;
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            int expected = kFree;
            if (slots_[k].state.compare_exchange_strong(expected, kFilling)) {
                path.copy(slots_[k].path, path.size());
                slots_[k].path[path.size()] = Char{};
                slots_[k].state.store(kHeld);
                return static_cast<int>(k);
            }
        }
        return -1;
    }

    void forget(int slot) noexcept {
        if (slot >= 0 && static_cast<std::size_t>(slot) < slots_.size()) slots_[slot].state.store(kFree);
    }

    // Calls `remove` (async-signal-safe) with every held path.
    template <typename Remove>
    void remove_all(Remove remove) noexcept {
        for (Slot& s : slots_) {
            if (s.state.load() == kHeld) remove(s.path);
        }
    }

private:
    enum State : int { kFree = 0, kFilling = 1, kHeld = 2 };
    struct Slot {
        std::atomic<int> state{kFree};
        Char path[kLongestPath_chars];
    };
    std::array<Slot, 64> slots_;
};

}  // namespace mppt::platform
