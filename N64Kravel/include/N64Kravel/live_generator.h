// The live generator: the operations of every function of one code context become x86-64
// machine code through the JIT kit, and `finalize` turns them into one executable block with
// patchable call sites.
//
// Emitted functions are `kravel_func`s. While one runs, S0 holds rdram + 0x80000000 (so the
// sign-extended N64 address a is found at S0 + a), S1 the context, S2-S4 the FP condition,
// HI and LO (zero at entry). Every other value lives in the context between instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "N64Kravel/generator.h"
#include "N64Kravel/jit.h"
#include "kravel/kravel.h"

namespace N64Kravel {

// What the emitted code calls and reads; every entry point is a plain host function called
// with the C calling convention.
struct LiveGeneratorSetup {
    uint32_t base_event_index = 0;  // added to every local event index
    void (*cop0_status_write)(kravel_context* ctx, uint32_t value) = nullptr;
    uint64_t (*cop0_status_read)(kravel_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    kravel_func (*get_function)(uint32_t vram) = nullptr;
    void (*syscall_handler)(uint8_t* rdram, kravel_context* ctx, uint32_t vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, kravel_context* ctx, uint32_t event_index) = nullptr;
    // Run-time addresses by section index, read when the code runs.
    int32_t* reference_section_addresses = nullptr;
    int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, kravel_context* ctx, size_t slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_hook_slots;   // function index -> hook slot
    std::unordered_map<size_t, size_t> return_hook_slots;  // function index -> hook slot
    // Per section of the context: the entry of local_section_addresses its jump tables use
    // (the section's own index when empty).
    std::vector<uint16_t> section_address_indices;
};

// A call site whose target is a base-game function: the key holds the section index in bits
// 0-15 and the target's section offset in bits 32-63.
struct ReferenceSite {
    uint64_t key = 0;
    void* patch_address = nullptr;
};

// The generated code of one context. Owns the executable block and everything the code
// refers to; the function entries are valid as long as it lives.
class LiveCodeOutput {
public:
    LiveCodeOutput() = default;
    ~LiveCodeOutput();
    LiveCodeOutput(LiveCodeOutput&& other) noexcept;
    LiveCodeOutput& operator=(LiveCodeOutput&& other) noexcept;
    LiveCodeOutput(const LiveCodeOutput&) = delete;
    LiveCodeOutput& operator=(const LiveCodeOutput&) = delete;

    size_t reference_symbol_count() const { return reference_sites.size(); }
    uint64_t reference_symbol_at(size_t index) const { return reference_sites.at(index).key; }
    // The call at that site now calls the function (before the code first runs).
    void set_reference_symbol_target(size_t index, kravel_func function);
    // Every call site of the import now calls the function; nothing when it has none.
    void set_import(size_t import_index, kravel_func function);

    bool good = false;
    std::vector<kravel_func> function_entries;   // by function index; null where none began
    std::vector<ReferenceSite> reference_sites;  // in emission order
    std::multimap<size_t, void*> import_sites;   // import index -> patch address
    void* code = nullptr;
    size_t code_size = 0;
    intptr_t executable_offset = 0;
    // Jump tables and function names the code refers to.
    std::vector<std::unique_ptr<uint64_t[]>> switch_tables;
    std::vector<std::unique_ptr<char[]>> names;

private:
    void release();
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t function_count, const LiveGeneratorSetup& setup);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    void binary_operation(const BinaryOperation& operation, const InstructionContext& context) override;
    void unary_operation(const UnaryOperation& operation, const InstructionContext& context) override;
    void store_operation(const StoreOperation& operation, const InstructionContext& context) override;
    void begin_function(const std::string& name, uint64_t function_index) override;
    void end_function() override;
    void call_by_lookup(uint32_t vram) override;
    void call_by_register(int reg) override;
    void call_reference_symbol(const CodeContext& context, uint16_t section_index, uint64_t symbol_index,
                               uint32_t target_section_offset) override;
    void call_local_function(const CodeContext& context, size_t function_index) override;
    void call_by_name(const std::string& name) override;
    void jump_to_label(const std::string& label) override;
    void place_label(const std::string& label) override;
    void declare_jump_table_addend(const JumpTable& table, int reg) override;
    void open_branch(const ConditionalBranch& branch, const InstructionContext& context) override;
    void close_branch() override;
    void open_switch(const CodeContext& context, const JumpTable& table, int reg) override;
    void switch_case(int case_index, const std::string& label) override;
    void switch_fallback_error(uint32_t jr_vram, uint32_t table_vram) override;
    void close_switch() override;
    void return_from_function(const CodeContext& context, size_t function_index) override;
    void check_float_mode(int fpr) override;
    void check_nan_value(int fpr, bool is_double) override;
    void read_cop0_status(int reg) override;
    void write_cop0_status(int reg) override;
    void read_fpu_control(int reg) override;
    void write_fpu_control(int reg) override;
    void multiply_divide(InstrId id, int rs, int rt) override;
    void system_call(uint32_t vram) override;
    void break_instruction(uint32_t vram) override;
    void pause_thread() override;
    void trigger_mod_event(uint32_t local_event_index) override;
    void comment(const std::string& text) override;

    // Generates the code of every function once. An operation that could not be expressed,
    // a local call to a function that never began, or a failure to make executable memory
    // gives an output that is not good.
    void finalize(LiveCodeOutput& output);

    bool failed() const { return failed_; }

private:
    struct Switch {
        std::vector<std::string> case_names;
        uint64_t* table = nullptr;
    };
    struct FinishedSwitch {
        std::vector<jit::Label> cases;
        uint64_t* table = nullptr;
    };
    struct SwitchErrorStub {
        uint32_t jr_vram = 0;
        uint32_t table_vram = 0;
        const char* function_name = nullptr;
        jit::Label target;
    };
    enum class RelocUse { None, Address, Fail };

    void fail() { failed_ = true; }
    // The location of an operand; an odd FPU word loads the f_odd pointer into `odd_scratch`.
    bool location(OperandKind kind, const InstructionContext& context, jit::Reg odd_scratch, jit::Operand& out);
    jit::Operand gpr(int reg) const;
    RelocUse reloc_use(const InstructionContext& context) const;
    // dst := A, the relocated address (sign-extended 32 bits); false when there is no table.
    bool emit_reloc_address(const InstructionContext& context, jit::Reg dst);
    void emit_rdram(jit::Reg dst);
    void emit_call_args();
    void emit_unaligned_load(BinaryOpKind kind, const jit::Operand& out, const jit::Operand& in1,
                             const jit::Operand& in2);
    void emit_unaligned_store(StoreKind kind, const jit::Operand& value);
    void emit_division(InstrId id, const jit::Operand& rs, const jit::Operand& rt);
    const char* own_name(const std::string& name);

    std::unique_ptr<jit::Compiler> compiler_;
    LiveGeneratorSetup setup_;
    bool failed_ = false;

    std::string function_name_;
    const char* function_name_copy_ = nullptr;
    StringMap<jit::Label> labels_;
    std::vector<jit::Label> entry_labels_;
    std::vector<bool> entry_begun_;
    std::vector<size_t> local_calls_;
    std::vector<Switch> switches_;
    std::vector<FinishedSwitch> finished_switches_;
    std::vector<SwitchErrorStub> switch_error_stubs_;
    std::vector<std::pair<uint64_t, size_t>> reference_calls_;  // key, rewritable site
    std::multimap<size_t, size_t> import_calls_;                // import index, rewritable site
    std::optional<jit::Label> open_branch_;
    std::vector<std::unique_ptr<uint64_t[]>> tables_;
    std::vector<std::unique_ptr<char[]>> names_;
};

} // namespace N64Kravel
