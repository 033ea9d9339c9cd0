// Paged slot map handing out 32-bit keys: bits 0-19 index (pages of 4096), bits 20-29 the
// slot's generation. Freed keys are reused only once more than 64 wait, oldest first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kravelui {

inline constexpr uint32_t slot_index_mask = 0xFFFFFu;
inline constexpr uint32_t slot_generation_shift = 20;
inline constexpr uint32_t slot_generation_mask = 0x3FFu;
inline constexpr uint32_t slots_per_page = 4096;

template <typename T>
class SlotMap {
public:
    struct Meta {
        uint16_t generation = 0;
        uint8_t erased = 0;
    };

    static uint32_t index_of(uint32_t key) { return key & slot_index_mask; }
    static uint32_t generation_of(uint32_t key) { return (key >> slot_generation_shift) & slot_generation_mask; }
    static uint32_t make_key(uint32_t index, uint32_t generation) {
        return index | ((generation & slot_generation_mask) << slot_generation_shift);
    }

    // Constructs a value in a slot and returns the slot's key.
    template <typename... Args>
    uint32_t insert(Args&&... args) {
        if (free_keys.size() >= 65) {
            const uint32_t key = free_keys.front();
            free_keys.pop_front();
            Page& page = *pages[index_of(key) / slots_per_page];
            const uint32_t slot = index_of(key) % slots_per_page;
            page.meta[slot].erased = 0;
            page.values[slot].emplace(std::forward<Args>(args)...);
            ++live;
            return key;
        }
        if (pages.empty() || used.back() == slots_per_page) {
            pages.push_back(std::make_unique<Page>());
            used.push_back(0);
        }
        const uint32_t slot = used.back()++;
        const uint32_t index = uint32_t(pages.size() - 1) * slots_per_page + slot;
        Page& page = *pages.back();
        page.meta[slot] = {1, 0};
        if (index > max_index || live_ever == 0) max_index = index;
        live_ever = 1;
        page.values[slot].emplace(std::forward<Args>(args)...);
        ++live;
        return make_key(index, 1);
    }

    bool contains(uint32_t key) const {
        const uint32_t index = index_of(key);
        if (live_ever == 0 || index > max_index) return false;
        const uint32_t page = index / slots_per_page;
        if (page >= pages.size()) return false;
        return pages[page]->meta[index % slots_per_page].generation == generation_of(key);
    }

    T* get(uint32_t key) {
        if (!contains(key)) return nullptr;
        auto& v = pages[index_of(key) / slots_per_page]->values[index_of(key) % slots_per_page];
        return v ? &*v : nullptr;
    }
    // The slot addressed by the key's index, whatever its generation.
    std::optional<T>& slot_at(uint32_t key) {
        return pages[index_of(key) / slots_per_page]->values[index_of(key) % slots_per_page];
    }

    // Takes the value out and frees the slot; nothing when the key is not live. A slot whose
    // next generation would not fit the key's 10 bits is retired: its keys stay dead and it is
    // never handed out again, so no key is issued twice.
    bool erase(uint32_t key, std::optional<T>* taken = nullptr) {
        if (!contains(key)) return false;
        const uint32_t index = index_of(key);
        Page& page = *pages[index / slots_per_page];
        Meta& meta = page.meta[index % slots_per_page];
        std::optional<T>& slot = page.values[index % slots_per_page];
        if constexpr (std::is_move_constructible_v<T>) {
            if (taken && slot) taken->emplace(std::move(*slot));
        }
        if (!meta.erased && meta.generation == generation_of(key) && meta.generation != 0) {
            const uint32_t next = meta.generation + 1u;
            meta.generation = uint16_t(next);
            meta.erased = 1;
            slot.reset();
            --live;
            if (next <= slot_generation_mask) free_keys.push_back(make_key(index, next));
            else ++retired;
        }
        return true;
    }

    // Keys of the slots in use, ascending by index.
    std::vector<uint32_t> keys() const {
        std::vector<uint32_t> out;
        if (live_ever == 0) return out;
        for (uint32_t i = 0; i <= max_index; ++i) {
            const uint32_t page = i / slots_per_page;
            if (page >= pages.size()) break;
            const Meta& m = pages[page]->meta[i % slots_per_page];
            if (i % slots_per_page >= used[page] || m.erased) continue;
            out.push_back(make_key(i, m.generation));
        }
        return out;
    }

    void clear() {
        pages.clear();
        used.clear();
        free_keys.clear();
        live = 0;
        max_index = 0;
        live_ever = 0;
        retired = 0;
    }

    uint32_t size() const { return live; }
    uint32_t retired_slots() const { return retired; }
    size_t free_key_count() const { return free_keys.size(); }

private:
    struct Page {
        std::optional<T> values[slots_per_page];
        Meta meta[slots_per_page];
    };
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<uint32_t> used;
    std::deque<uint32_t> free_keys;
    uint32_t live = 0;
    uint32_t max_index = 0;
    uint32_t live_ever = 0;
    uint32_t retired = 0;
};

} // namespace kravelui
