// A double of the pak code's routines that the record selection calls, scripted per call:
//   0x80063990 (a preparation step; a1 the step-1 flag's address): the next scripted step writes
//              its status (u16 at 0x8008F098), the next operation code (u8 at 0x8008F090), the
//              step-1 flag and the pak-ready byte (u8 at 0x80092DB0), and returns its result
//              byte; with no step left it answers status 1, code 0, result 1;
//   0x800643E4 (the load: a0 0, a1 record index, a2 destination): returns the next scripted
//              status (0 when none is left) and keeps its arguments;
//   0x80063D64 (the pak's identity read again): counts its calls and returns 0.
// Tests only; the program never ships it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "kravel/kravel.h"
#include "kravel_test/calls.h"

namespace kravel_test {

class PakSteps {
public:
    static constexpr std::uint32_t step = 0x80063990, load = 0x800643E4, read_id = 0x80063D64;
    struct Step {
        std::uint16_t status = 0;
        std::uint8_t next_code = 0, step_1_failed = 0, ready = 0, result = 0;
    };
    struct Load {
        std::uint32_t index, destination;
    };

    void install(FunctionTable& table) {
        table.fake(step, [this](std::uint8_t* rdram, kravel_context* ctx) {
            Step s{1, 0, 0, 0, 1};
            if (!steps.empty()) {
                s = steps.front();
                steps.pop_front();
            }
            step_calls++;
            kravel::mem_h(rdram, 0x8008F098) = s.status;
            kravel::mem_b(rdram, 0x8008F090) = s.next_code;
            kravel::mem_b(rdram, std::uint32_t(ctx->r5)) = s.step_1_failed;
            kravel::mem_b(rdram, 0x80092DB0) = s.ready;
            ctx->r2 = s.result;
        });
        table.fake(load, [this](std::uint8_t*, kravel_context* ctx) {
            loads.push_back({std::uint32_t(ctx->r5), std::uint32_t(ctx->r6)});
            std::uint16_t status = 0;
            if (!load_statuses.empty()) {
                status = load_statuses.front();
                load_statuses.pop_front();
            }
            ctx->r2 = status;
        });
        table.fake(read_id, [this](std::uint8_t*, kravel_context* ctx) {
            read_ids++;
            ctx->r2 = 0;
        });
    }

    std::deque<Step> steps;
    std::deque<std::uint16_t> load_statuses;
    std::vector<Load> loads;
    int step_calls = 0, read_ids = 0;
};

} // namespace kravel_test
