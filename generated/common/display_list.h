// Display-list commands appended at a head held in RDRAM (the Gfx** convention), for every folder
// of translated code that builds display lists.
#pragma once

#include <cstdint>

#include "common/translated.h"

namespace kravel::translated {

// The head is read once, commands go at it, and store() writes the advanced head back.
class DisplayList {
public:
    DisplayList(std::uint8_t* rdram, std::uint32_t head_word)
        : rdram_(rdram), head_word_(head_word), head_(mem_w(rdram, head_word)) {}
    void put(std::uint32_t w0, std::uint32_t w1) {
        mem_w(rdram_, head_) = w0;
        mem_w(rdram_, head_ + 4) = w1;
        head_ += 8;
    }
    void store() const { mem_w(rdram_, head_word_) = head_; }

private:
    std::uint8_t* rdram_;
    std::uint32_t head_word_;
    std::uint32_t head_;
};

} // namespace kravel::translated
