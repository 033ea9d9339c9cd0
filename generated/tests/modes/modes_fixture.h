// Synthetic RDRAM with the game-mode step's and the race's functions in the lookup, the OS shims,
// and recording fakes for the neighbours a test names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kravel_test/calls.h"
#include "kravel_test/rdram.h"
#include "modes/modes.h"
#include "sdk/sdk.h"

namespace modes_test {

using kravel_test::Args;
using kravel_test::bits;
namespace addr = kravel::modes::addr;
namespace fn = kravel::modes::fn;

class ModesTest : public testing::Test {
protected:
    ModesTest() {
        table.add_os_shims();
        table.add_all(kravel::sdk::sdk_functions());
        table.add_all(kravel::modes::modes_functions());
    }

    // Recording fakes (no body) at these addresses.
    void record(std::initializer_list<std::uint32_t> addresses) {
        for (std::uint32_t a : addresses) table.record(a);
    }
    // The function of this folder at `vram`, recorded as it runs.
    void record_own(std::uint32_t vram) {
        for (const kravel::TranslatedFunction& f : kravel::modes::modes_functions()) {
            if (f.vram == vram) table.record(vram, f.func);
        }
    }
    std::vector<std::uint32_t> order() const { return table.call_order(); }
    // The recorded calls of the given addresses only, in order.
    std::vector<std::uint32_t> order_of(std::initializer_list<std::uint32_t> addresses) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t a : table.call_order()) {
            for (std::uint32_t b : addresses) {
                if (a == b) out.push_back(a);
            }
        }
        return out;
    }

    std::int32_t call(kravel_func f, const Args& args = Args()) { return caller.call(f, args); }

    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
};

} // namespace modes_test
