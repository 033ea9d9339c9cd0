// The live generator: function entry and exit, calls, labels, branches, switches, runtime
// calls, finalize and the output.
#include "N64Kravel/live_generator.h"

#include <fmt/format.h>

#include "osemu/error_handling.h"

namespace N64Kravel {
namespace {

using jit::Cond;
using jit::Op2;
using jit::Reg;
using jit::Type;
using jit::Width;
using jit::imm;
using jit::mem;
using jit::reg;

// Where an unpatched call site goes: the mod code handle binds every site before the code
// runs, so reaching one of these is a fault of the loader.
[[noreturn]] void unbound_import_call(uint8_t*, kravel_context*) {
    osemu::report_error("Mod code called an imported function that was never bound");
    osemu::fatal_exit("N64Kravel/live_control", __LINE__, "unbound_import_call", 1);
}
[[noreturn]] void unbound_reference_call(uint8_t*, kravel_context*) {
    osemu::report_error("Mod code called a game function that was never bound");
    osemu::fatal_exit("N64Kravel/live_control", __LINE__, "unbound_reference_call", 1);
}

uint64_t reference_key(uint16_t section_index, uint32_t offset) {
    return uint64_t(section_index) | (uint64_t(offset) << 32);
}

} // namespace

void LiveGenerator::begin_function(const std::string& name, uint64_t function_index) {
    auto& c = *compiler_;
    if (function_index >= entry_labels_.size() || entry_begun_[function_index]) return fail();
    function_name_ = name;
    function_name_copy_ = nullptr;
    c.align_code();
    c.place(entry_labels_[function_index]);
    entry_begun_[function_index] = true;
    c.enter_common_frame();
    // S0 := rdram + 0x80000000
    c.op2(Op2::Sub, Width::W64, reg(Reg::S0), reg(Reg::S0), imm(INT32_MIN));
    c.mov(Width::W64, reg(Reg::S2), imm(0));
    c.mov(Width::W64, reg(Reg::S3), imm(0));
    c.mov(Width::W64, reg(Reg::S4), imm(0));
    c.end_prologue();
    if (auto hook = setup_.entry_hook_slots.find(size_t(function_index)); hook != setup_.entry_hook_slots.end()) {
        if (setup_.run_hook == nullptr) return fail();
        emit_call_args();
        c.mov(Width::W64, reg(Reg::R2), imm(int64_t(hook->second)));
        c.call(reinterpret_cast<const void*>(setup_.run_hook));
    }
}

void LiveGenerator::end_function() {
    auto& c = *compiler_;
    // A body that runs past its last operation returns, as the C function does.
    c.return_void();
    for (const auto& [name, label] : labels_) {
        if (!c.is_placed(label)) fail();
    }
    for (Switch& s : switches_) {
        FinishedSwitch finished;
        finished.table = s.table;
        for (const std::string& name : s.case_names) {
            auto found = labels_.find(name);
            if (found == labels_.end() || !c.is_placed(found->second)) {
                fail();
                break;
            }
            finished.cases.push_back(c.indirect_entry(found->second));
        }
        finished_switches_.push_back(std::move(finished));
    }
    c.end_frame();
    switches_.clear();
    labels_.clear();
    if (open_branch_) fail();
    open_branch_.reset();
}

void LiveGenerator::call_by_lookup(uint32_t vram) {
    if (setup_.get_function == nullptr) return fail();
    auto& c = *compiler_;
    c.mov(Width::W32, reg(Reg::R0), imm(vram));
    c.call(reinterpret_cast<const void*>(setup_.get_function), true);
    c.mov(Width::W64, reg(Reg::R3), reg(Reg::R0));
    emit_call_args();
    c.call(Reg::R3);
}

void LiveGenerator::call_by_register(int n) {
    if (setup_.get_function == nullptr) return fail();
    auto& c = *compiler_;
    c.mov(Width::W32, reg(Reg::R0), gpr(n));
    c.call(reinterpret_cast<const void*>(setup_.get_function), true);
    c.mov(Width::W64, reg(Reg::R3), reg(Reg::R0));
    emit_call_args();
    c.call(Reg::R3);
}

void LiveGenerator::call_reference_symbol(const CodeContext&, uint16_t section_index, uint64_t symbol_index,
                                          uint32_t target_section_offset) {
    auto& c = *compiler_;
    emit_call_args();
    if (section_index == import_section_index) {
        const size_t site = c.call_rewritable(reinterpret_cast<uint64_t>(&unbound_import_call));
        import_calls_.emplace(size_t(symbol_index), site);
    } else {
        const size_t site = c.call_rewritable(reinterpret_cast<uint64_t>(&unbound_reference_call));
        reference_calls_.emplace_back(reference_key(section_index, target_section_offset), site);
    }
}

void LiveGenerator::call_local_function(const CodeContext&, size_t function_index) {
    if (function_index >= entry_labels_.size()) return fail();
    emit_call_args();
    compiler_->call(entry_labels_[function_index]);
    local_calls_.push_back(function_index);
}

void LiveGenerator::call_by_name(const std::string&) { fail(); }

void LiveGenerator::jump_to_label(const std::string& name) {
    auto& c = *compiler_;
    auto found = labels_.find(name);
    if (found == labels_.end()) {
        // Jumped to before it is placed: the label waits for its placement.
        found = labels_.emplace(name, c.new_label()).first;
    }
    c.jump(found->second);
}

void LiveGenerator::place_label(const std::string& name) {
    auto& c = *compiler_;
    auto found = labels_.find(name);
    if (found == labels_.end()) {
        const jit::Label label = c.new_label();
        c.place(label);
        labels_.emplace(name, label);
    } else if (!c.is_placed(found->second)) {
        c.place(found->second);
    } else {
        // Placed again: later jumps keep the first placement.
        c.place(c.new_label());
    }
}

void LiveGenerator::declare_jump_table_addend(const JumpTable&, int) {}

void LiveGenerator::open_branch(const ConditionalBranch& branch, const InstructionContext& context) {
    using B = BinaryOpKind;
    using U = UnaryOpKind;
    auto word = [](OperandKind k) {
        return k == OperandKind::FdU32L || k == OperandKind::FsU32L || k == OperandKind::FtU32L;
    };
    if (open_branch_ || !(branch.conversions[0] == U::None || branch.conversions[0] == U::ToS64) ||
        branch.conversions[1] != U::None || word(branch.operands[0]) || word(branch.operands[1]) ||
        context.reloc_type != 0) {
        return fail();
    }
    const bool is_signed = branch.conversions[0] == U::ToS64;
    Cond skip;
    switch (branch.comparison) {
    case B::Equal: skip = Cond::NotEqual; break;
    case B::NotEqual: skip = Cond::Equal; break;
    case B::Less: skip = is_signed ? Cond::GreaterEqual : Cond::GreaterEqualU; break;
    case B::LessEq: skip = is_signed ? Cond::Greater : Cond::GreaterU; break;
    case B::Greater: skip = is_signed ? Cond::LessEqual : Cond::LessEqualU; break;
    case B::GreaterEq: skip = is_signed ? Cond::Less : Cond::LessU; break;
    default: return fail();
    }
    jit::Operand a, b;
    if (!location(branch.operands[0], context, Reg::R1, a) || !location(branch.operands[1], context, Reg::R1, b)) {
        return fail();
    }
    auto& c = *compiler_;
    const jit::Label after = c.new_label();
    c.cmp_jump(skip, Width::W64, a, b, after);
    open_branch_ = after;
}

void LiveGenerator::close_branch() {
    if (!open_branch_) return fail();
    compiler_->place(*open_branch_);
    open_branch_.reset();
}

void LiveGenerator::open_switch(const CodeContext& context, const JumpTable& table, int n) {
    auto& c = *compiler_;
    if (table.entries.empty() || table.section_index >= context.sections.size()) return fail();
    Switch s;
    for (uint32_t entry : table.entries) {
        s.case_names.push_back(fmt::format("L_{:08X}", entry));
    }
    tables_.push_back(std::make_unique<uint64_t[]>(table.entries.size()));
    s.table = tables_.back().get();
    switches_.push_back(std::move(s));

    c.mov(Width::W64, reg(Reg::R0), gpr(n));
    const Section& section = context.sections[table.section_index];
    if (section.relocatable) {
        if (setup_.local_section_addresses == nullptr) return fail();
        size_t index = table.section_index;
        if (!setup_.section_address_indices.empty()) {
            if (index >= setup_.section_address_indices.size()) return fail();
            index = setup_.section_address_indices[index];
        }
        c.mov(Width::W64, reg(Reg::R1), imm(reinterpret_cast<intptr_t>(setup_.local_section_addresses + index)));
        c.load(Type::S32, Reg::R1, mem(Reg::R1));
        if (table.vram != section.ram_addr) {
            c.op2(Op2::Add, Width::W64, reg(Reg::R1), reg(Reg::R1), imm(int64_t(table.vram) - section.ram_addr));
        }
        c.op2(Op2::Sub, Width::W64, reg(Reg::R0), reg(Reg::R0), reg(Reg::R1));
    } else {
        c.op2(Op2::Sub, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(int32_t(table.vram)));
    }
    if (function_name_copy_ == nullptr) function_name_copy_ = own_name(function_name_);
    SwitchErrorStub stub;
    stub.jr_vram = table.jr_vram;
    stub.table_vram = table.vram;
    stub.function_name = function_name_copy_;
    stub.target = c.new_label();
    c.cmp_jump(Cond::GreaterEqualU, Width::W64, reg(Reg::R0), imm(int64_t(4 * table.entries.size())), stub.target);
    switch_error_stubs_.push_back(stub);
    c.op2(Op2::Add, Width::W64, reg(Reg::R0), reg(Reg::R0), reg(Reg::R0));
    c.mov(Width::W64, reg(Reg::R1), imm(reinterpret_cast<intptr_t>(switches_.back().table)));
    c.load(Type::U64, Reg::R0, mem(Reg::R1, Reg::R0));
    c.jump_indirect(Reg::R0);
}

void LiveGenerator::switch_case(int, const std::string&) {}
void LiveGenerator::switch_fallback_error(uint32_t, uint32_t) {}
void LiveGenerator::close_switch() {}

void LiveGenerator::return_from_function(const CodeContext&, size_t function_index) {
    auto& c = *compiler_;
    if (auto hook = setup_.return_hook_slots.find(function_index); hook != setup_.return_hook_slots.end()) {
        if (setup_.run_hook == nullptr) return fail();
        emit_call_args();
        c.mov(Width::W64, reg(Reg::R2), imm(int64_t(hook->second)));
        c.call(reinterpret_cast<const void*>(setup_.run_hook));
    }
    c.return_void();
}

void LiveGenerator::system_call(uint32_t vram) {
    if (setup_.syscall_handler == nullptr) return fail();
    auto& c = *compiler_;
    emit_call_args();
    c.mov(Width::W32, reg(Reg::R2), imm(vram));
    c.call(reinterpret_cast<const void*>(setup_.syscall_handler));
}

void LiveGenerator::break_instruction(uint32_t vram) {
    if (setup_.do_break == nullptr) return fail();
    auto& c = *compiler_;
    c.mov(Width::W32, reg(Reg::R0), imm(vram));
    c.call(reinterpret_cast<const void*>(setup_.do_break));
}

void LiveGenerator::pause_thread() {
    if (setup_.pause_self == nullptr) return fail();
    emit_rdram(Reg::R0);
    compiler_->call(reinterpret_cast<const void*>(setup_.pause_self));
}

void LiveGenerator::trigger_mod_event(uint32_t local_event_index) {
    if (setup_.trigger_event == nullptr) return fail();
    auto& c = *compiler_;
    emit_call_args();
    c.mov(Width::W32, reg(Reg::R2), imm(uint32_t(local_event_index + setup_.base_event_index)));
    c.call(reinterpret_cast<const void*>(setup_.trigger_event));
}

void LiveGenerator::finalize(LiveCodeOutput& output) {
    output = LiveCodeOutput{};
    if (failed_ || !compiler_) return;
    for (size_t index : local_calls_) {
        if (!entry_begun_[index]) return;
    }
    auto& c = *compiler_;
    if (!switch_error_stubs_.empty()) {
        if (setup_.switch_error == nullptr) return;
        // Reached by jumps from function bodies, so inside their common frame.
        c.assume_common_frame();
        const jit::Label exit = c.new_label();
        for (const SwitchErrorStub& stub : switch_error_stubs_) {
            c.place(stub.target);
            c.mov(Width::W64, reg(Reg::R0), imm(reinterpret_cast<intptr_t>(stub.function_name)));
            c.mov(Width::W32, reg(Reg::R1), imm(stub.jr_vram));
            c.mov(Width::W32, reg(Reg::R2), imm(stub.table_vram));
            c.call(reinterpret_cast<const void*>(setup_.switch_error));
            c.jump(exit);
        }
        c.place(exit);
        c.return_void();
    }
    jit::GeneratedCode code;
    if (!c.generate(code)) return;

    output.code = code.code;
    output.code_size = code.size;
    output.executable_offset = code.executable_offset;
    output.function_entries.resize(entry_labels_.size(), nullptr);
    for (size_t i = 0; i < entry_labels_.size(); i++) {
        if (entry_begun_[i]) output.function_entries[i] = reinterpret_cast<kravel_func>(c.label_address(entry_labels_[i]));
    }
    for (const auto& [key, site] : reference_calls_) {
        output.reference_sites.push_back({key, c.rewritable_site_address(site)});
    }
    for (const auto& [import_index, site] : import_calls_) {
        output.import_sites.emplace(import_index, c.rewritable_site_address(site));
    }
    for (const FinishedSwitch& s : finished_switches_) {
        for (size_t i = 0; i < s.cases.size(); i++) {
            s.table[i] = reinterpret_cast<uint64_t>(c.label_address(s.cases[i]));
        }
    }
    output.switch_tables = std::move(tables_);
    output.names = std::move(names_);
    compiler_.reset();
    failed_ = false;
    output.good = true;
}

LiveCodeOutput::~LiveCodeOutput() { release(); }

LiveCodeOutput::LiveCodeOutput(LiveCodeOutput&& other) noexcept { *this = std::move(other); }

LiveCodeOutput& LiveCodeOutput::operator=(LiveCodeOutput&& other) noexcept {
    if (this != &other) {
        release();
        good = other.good;
        function_entries = std::move(other.function_entries);
        reference_sites = std::move(other.reference_sites);
        import_sites = std::move(other.import_sites);
        code = other.code;
        code_size = other.code_size;
        executable_offset = other.executable_offset;
        switch_tables = std::move(other.switch_tables);
        names = std::move(other.names);
        other.good = false;
        other.code = nullptr;
        other.code_size = 0;
        other.executable_offset = 0;
    }
    return *this;
}

void LiveCodeOutput::release() {
    jit::free_code(code);
    code = nullptr;
    code_size = 0;
    good = false;
}

void LiveCodeOutput::set_reference_symbol_target(size_t index, kravel_func function) {
    jit::set_jump_addr(reference_sites.at(index).patch_address, reinterpret_cast<const void*>(function),
                       executable_offset);
}

void LiveCodeOutput::set_import(size_t import_index, kravel_func function) {
    auto [first, last] = import_sites.equal_range(import_index);
    for (auto it = first; it != last; ++it) {
        jit::set_jump_addr(it->second, reinterpret_cast<const void*>(function), executable_offset);
    }
}

} // namespace N64Kravel
