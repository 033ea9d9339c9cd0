// Jump-table analysis on the register-tracking shapes and table layouts, and the code
// context's own operations.
#include <gtest/gtest.h>

#include "N64Kravel/analysis.h"
#include "support/assembled_context.h"

namespace {

using N64Kravel::Instruction;
using N64Kravel::JumpTable;

std::vector<Instruction> decode(const N64Kravel::Function& function) {
    std::vector<Instruction> out;
    for (size_t i = 0; i < function.words.size(); i++) {
        out.emplace_back(__builtin_bswap32(function.words[i]), uint32_t(function.vram + 4 * i));
    }
    return out;
}

struct Tracked {
    bool ok = true;
    std::vector<JumpTable> tables;
    std::string err;
};

// Runs the register tracking over a snippet at 0x80000000.
Tracked track(const std::string& source) {
    const auto assembled = kravel_test::assemble_mips("fn_f:\n" + source);
    const auto context = kravel_test::context_from(assembled);
    Tracked result;
    std::array<N64Kravel::RegisterState, 32> regs{};
    std::vector<N64Kravel::RegisterState> stack;
    testing::internal::CaptureStderr();
    for (const Instruction& instruction : decode(context.functions.at(0))) {
        if (!N64Kravel::track_register_state(instruction, result.tables, regs, stack, false)) {
            result.ok = false;
            break;
        }
    }
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

const char* const load_table = R"(
    lui $4, 0x8010
    addiu $4, $4, 0x1230
    addu $4, $4, $14
    lw $4, 0($4)
)";

TEST(Analysis, RecognisesTheTableShapes) {
    struct Case {
        const char* name;
        std::string source;
        bool table;
        uint32_t jr_vram;
    } cases[] = {
        {"lui addiu addu lw jr", std::string(load_table) + "jr $4\n", true, 0x80000010},
        {"offset on the lw", "lui $4,0x8010\n addu $4,$4,$14\n lw $4,0x1230($4)\n nop\n jr $4\n", true, 0x80000010},
        {"two offsets", "lui $4,0x8010\n addiu $4,$4,0x10\n addu $4,$4,$14\n lw $4,4($4)\n jr $4\n", false, 0},
        {"a stack spill", std::string(load_table) + "sw $4,16($29)\n lw $25,16($29)\n jr $25\n", true, 0x80000018},
        {"move by addu", std::string(load_table) + "addu $5,$0,$4\n jr $5\n", true, 0x80000014},
        {"move by or", std::string(load_table) + "or $5,$4,$0\n jr $5\n", true, 0x80000014},
        {"overwritten before the jr", std::string(load_table) + "lui $4,0x8010\n jr $4\n", false, 0},
        {"jr ra", "lui $31,0x8010\n addiu $31,$31,0x1230\n addu $31,$31,$14\n lw $31,0($31)\n jr $31\n", false, 0},
    };
    for (const Case& c : cases) {
        const Tracked t = track(c.source);
        ASSERT_TRUE(t.ok) << c.name << ": " << t.err;
        ASSERT_EQ(t.tables.size(), c.table ? 1u : 0u) << c.name;
        if (c.table) {
            const JumpTable& table = t.tables[0];
            EXPECT_EQ(table.vram, 0x80101230u) << c.name;
            EXPECT_EQ(table.addend_reg, 14) << c.name;
            EXPECT_EQ(table.jr_vram, c.jr_vram) << c.name;
            EXPECT_EQ(table.addu_vram, c.source.find("addiu $4, $4, 0x1230") != std::string::npos ? 0x80000008u
                                                                                                   : 0x80000004u)
                << c.name;
            EXPECT_EQ(table.lw_vram, table.addu_vram + 4) << c.name;
        }
    }
}

TEST(Analysis, BadStackOffsetsFail) {
    const Tracked unaligned = track(std::string(load_table) + "sw $4,18($29)\n");
    EXPECT_FALSE(unaligned.ok);
    EXPECT_EQ(unaligned.err, "Invalid alignment on offset for sw to stack: 18\n");
    const Tracked negative = track("lw $4,-8($29)\n");
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.err, "Negative offset for lw from stack: -8\n");
    EXPECT_EQ(track("lw $4,6($29)\n").err, "Invalid alignment on offset for lw from stack: 6\n");
    EXPECT_EQ(track("sw $4,-4($29)\n").err, "Negative offset for sw to stack: -4\n");
    EXPECT_TRUE(track("sw $4,-4($5)\n").ok);  // only stack stores are tracked
}

// A function at 0x80000000 switching through tables at 0x80000100 and after.
struct Scanned {
    bool ok;
    std::vector<JumpTable> tables;
    std::string out;
};

Scanned scan(const std::string& code, const std::string& tables) {
    const auto assembled = kravel_test::assemble_mips("fn_f:\n" + code + "\ndata:\n .org 0x100\n" + tables);
    const auto context = kravel_test::context_from(assembled);
    const auto& function = context.functions.at(0);
    Scanned result;
    testing::internal::CaptureStdout();
    result.ok = N64Kravel::scan_jump_tables(context, function, decode(function), result.tables);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

std::string switch_through(uint32_t table_low, int index_reg) {
    return "lui $4,0x8000\n addiu $4,$4," + std::to_string(table_low) + "\n addu $4,$4,$" + std::to_string(index_reg) +
           "\n lw $4,0($4)\n jr $4\n nop\n";
}

TEST(Analysis, TableSizesFromTheImage) {
    const std::string body = switch_through(0x100, 14) + "nop\n nop\n nop\n";  // function of 9 words
    // Entries inside the function count; the first one outside ends the table.
    Scanned third_outside = scan(body, ".word 0x80000018, 0x80000020, 0x80000100, 0x80000018\n");
    ASSERT_TRUE(third_outside.ok) << third_outside.out;
    ASSERT_EQ(third_outside.tables.size(), 1u);
    EXPECT_EQ(third_outside.tables[0].entries, (std::vector<uint32_t>{0x80000018, 0x80000020}));
    EXPECT_EQ(third_outside.tables[0].rom, 0x100u);
    EXPECT_EQ(third_outside.tables[0].section_index, 0);

    Scanned before_start = scan(body, ".word 0x7FFFFFFC, 0x80000018\n");
    EXPECT_FALSE(before_start.ok);
    EXPECT_EQ(before_start.out, "Failed to determine size of jump table at 0x80000100 for instruction at 0x80000010\n");

    // Two tables 8 bytes apart: the first ends where the second starts.
    Scanned apart = scan(switch_through(0x100, 14) + switch_through(0x108, 15),
                         ".word 0x80000018, 0x80000018, 0x80000018, 0x80000028, 0x8000002C\n");
    ASSERT_TRUE(apart.ok) << apart.out;
    ASSERT_EQ(apart.tables.size(), 2u);
    EXPECT_EQ(apart.tables[0].entries.size(), 2u);
    EXPECT_EQ(apart.tables[1].vram, 0x80000108u);
    EXPECT_EQ(apart.tables[1].entries.size(), 3u);

    // Two jr through one table: the first of the two is left with no entries.
    Scanned shared = scan(switch_through(0x100, 14) + switch_through(0x100, 15), ".word 0x80000018, 0x80000018\n");
    EXPECT_FALSE(shared.ok);
    EXPECT_EQ(shared.out, "Failed to determine size of jump table at 0x80000100 for instruction at 0x80000010\n");

    // A table that runs to the end of the image ends there.
    Scanned at_end = scan(body, ".word 0x80000018, 0x80000020");
    ASSERT_TRUE(at_end.ok) << at_end.out;
    EXPECT_EQ(at_end.tables[0].entries.size(), 2u);
    // A table outside the image has no entries.
    Scanned outside = scan(switch_through(0x7000, 14), ".word 0x80000000\n");
    EXPECT_FALSE(outside.ok);
}

TEST(CodeContext, DependenciesImportsEventsAndMoves) {
    N64Kravel::CodeContext context;
    EXPECT_TRUE(context.skip_reference_addend_check);
    EXPECT_FALSE(context.relocate_all_reference_sections || context.lookup_all_calls || context.trace_entry);

    EXPECT_TRUE(context.add_dependency("a"));
    EXPECT_TRUE(context.add_dependency("b"));
    EXPECT_FALSE(context.add_dependency("a"));
    EXPECT_EQ(context.dependencies.size(), 2u);
    EXPECT_EQ(context.imports_by_name.size(), 2u);
    EXPECT_EQ(context.dependency_events_by_name.size(), 2u);
    EXPECT_EQ(context.dependency_index_by_name.at("b"), 1u);

    context.add_import("f", 1);
    context.add_import("f", 1);
    EXPECT_EQ(context.imports.size(), 2u);
    EXPECT_EQ(context.imports_by_name[1].at("f"), 1u);
    EXPECT_EQ(context.imports[0].section_index, N64Kravel::import_section_index);

    size_t index = 99;
    EXPECT_TRUE(context.add_dependency_event("e", 0, index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(context.add_dependency_event("e", 1, index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(context.add_dependency_event("e", 0, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(context.dependency_events.size(), 2u);
    index = 99;
    EXPECT_FALSE(context.add_dependency_event("e", 2, index));
    EXPECT_EQ(index, 99u);

    context.reference_symbols_by_name["shared"] = {3, 7};
    context.add_event("shared");
    EXPECT_EQ(context.reference_symbols_by_name.at("shared").section_index, N64Kravel::event_section_index);
    EXPECT_EQ(context.reference_symbols_by_name.at("shared").symbol_index, 0u);

    context.trace_entry = true;
    context.skip_reference_addend_check = false;
    auto& self = context;
    context = std::move(self);
    EXPECT_EQ(context.dependencies.size(), 2u);
    EXPECT_TRUE(context.trace_entry);

    N64Kravel::CodeContext moved(std::move(context));
    EXPECT_EQ(moved.imports.size(), 2u);
    EXPECT_FALSE(moved.skip_reference_addend_check);
    EXPECT_TRUE(context.dependencies.empty() && context.imports.empty() && context.events.empty());
    EXPECT_TRUE(context.skip_reference_addend_check);
    EXPECT_FALSE(context.trace_entry);
    EXPECT_TRUE(context.add_dependency("a"));  // usable again
}

} // namespace
