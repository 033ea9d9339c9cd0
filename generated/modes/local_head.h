// A drawer's display-list head kept in an N64 stack slot of its frame: read once from the
// caller's head word, every command appended through the slot, stored back once.
#pragma once

#include <cstdint>

#include "common/translated.h"

namespace kravel::modes::local {

// The display-list head in an N64 stack slot: every command goes through it.
struct Head {
    std::uint8_t* rdram;
    std::uint32_t slot;
    void put(std::uint32_t w0, std::uint32_t w1) const {
        const std::uint32_t h = kravel::mem_w(rdram, slot);
        kravel::mem_w(rdram, h) = w0;
        kravel::mem_w(rdram, h + 4) = w1;
        kravel::mem_w(rdram, slot) = h + 8;
    }
    void mode(std::uint32_t w1) const { put(0xB900031D, w1); }
    void prim(std::uint32_t rgba) const { put(0xFA000000, rgba); }
};

// A drawer's frame with its local head, read once and stored back once.
struct Drawer {
    translated::Frame frame;
    Head head;
    std::uint32_t head_word;
    Drawer(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t size)
        : frame(ctx, size), head{rdram, frame.at(size - 4)}, head_word(translated::arg(ctx, 0)) {
        kravel::mem_w(rdram, head.slot) = kravel::mem_w(rdram, head_word);
    }
    ~Drawer() { kravel::mem_w(head.rdram, head_word) = kravel::mem_w(head.rdram, head.slot); }
};

} // namespace kravel::modes::local
