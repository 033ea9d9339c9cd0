// The frame of a drawer that takes a0 = the display-list head word: the head copied into a local
// whose address the callees get, room for five image descriptors, and the advanced head written
// back through a0 when it goes out of scope.
#pragma once

#include <cstdint>

#include "common/translated.h"

namespace kravel::mode4::screens {

class ScreenFrame {
public:
    ScreenFrame(std::uint8_t* rdram, kravel_context* ctx)
        : rdram_(rdram), word_(translated::arg(ctx, 0)), frame_(ctx, 0x90) {
        mem_w(rdram_, head()) = mem_w(rdram_, word_);
    }
    ~ScreenFrame() { mem_w(rdram_, word_) = mem_w(rdram_, head()); }
    ScreenFrame(const ScreenFrame&) = delete;
    ScreenFrame& operator=(const ScreenFrame&) = delete;
    std::uint32_t head() const { return frame_.local(0); }
    std::uint32_t descriptor(std::uint32_t k) const { return frame_.local(8 + 20 * k); }

private:
    std::uint8_t* rdram_;
    std::uint32_t word_;
    translated::Frame frame_;
};

} // namespace kravel::mode4::screens
