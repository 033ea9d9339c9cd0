// Test bed for the translated serial routines: synthetic RDRAM, the routines and the OS shims
// registered at their N64 addresses, a receive that never blocks, and an emulated Controller Pak.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kravel/kravel.h"
#include "kravel_test/calls.h"
#include "kravel_test/rdram.h"
#include "osemu/peripherals.h"

namespace sdk_test {

constexpr std::uint32_t si_queue = 0x80400000;
constexpr std::uint32_t pfs_record = 0x80410000;
constexpr std::uint32_t stack_top = 0x80380000;

// Checks the console's pak checks from their definitions (not from the code under test).
std::uint8_t reference_data_crc(const std::uint8_t* data);
std::uint8_t reference_address_crc(std::uint32_t block);

// A Controller Pak of 32 KB banks on the joybus: checks the address field, keeps a selected
// bank, answers with the data check, and can be told to misbehave.
class TestPak : public osemu::PakAccessory {
public:
    explicit TestPak(int banks) : memory(std::size_t(banks), std::vector<std::uint8_t>(0x8000, 0)) {}
    std::uint8_t status() override;
    std::uint8_t read(const std::uint8_t* address, std::uint8_t* data) override;
    std::uint8_t write(const std::uint8_t* address, const std::uint8_t* data) override;

    std::uint8_t* block(int bank, std::uint32_t address) { return memory[std::size_t(bank)].data() + 32 * address; }
    // A formatted ID block with correct checksums.
    static std::vector<std::uint8_t> make_id(std::uint8_t banks, std::uint16_t device_id, std::uint8_t version);
    void put_id(std::uint32_t address, const std::vector<std::uint8_t>& id);

    std::vector<std::vector<std::uint8_t>> memory;
    int bank = 0;
    bool changed = false;        // reported once by the next status
    bool address_error = false;
    int corrupt_answers = 0;     // the next answers carry a wrong data check
    bool ignore_writes = false;
    int reads = 0, writes = 0;
    std::vector<std::uint32_t> written_blocks;
};

class Serial : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::uint8_t* rdram() { return memory_->base(); }
    // Calls a routine with register arguments (and the fifth on the stack); returns v0.
    std::int32_t run(kravel_func f, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                     std::uint32_t a3 = 0, std::uint32_t stack0 = 0);
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t n) { return memory_->bytes(address, n); }
    void put(std::uint32_t address, const std::vector<std::uint8_t>& data) { memory_->put(address, data); }
    void fill(std::uint32_t address, std::size_t n, std::uint8_t value) { memory_->fill(address, n, value); }
    // Receives on the SI event queue since SetUp (two per PIF exchange).
    int si_receives() { return receives[si_queue]; }

public:
    static inline std::map<std::uint32_t, int> receives;
    static inline std::uint32_t count_value = 0x12345678;

private:
    std::unique_ptr<kravel_test::Rdram> memory_;
    std::unique_ptr<kravel_test::FunctionTable> table_;
};

} // namespace sdk_test
