// The function translation driver: walks one function of a code context and expresses
// it as generator operations. Written once, instantiated per generator type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "N64Kravel/analysis.h"
#include "N64Kravel/context.h"
#include "N64Kravel/generator.h"
#include "N64Kravel/instruction.h"
#include "N64Kravel/operations.h"

namespace N64Kravel {

// Per section of the context, the addresses of the functions called by a "static_" name.
using StaticFunctionLists = std::span<std::vector<uint32_t>>;

// Answer of an address lookup, which translate_call turns into a way of calling: Found becomes a
// direct local call, Static a call by a made-up name, Ambiguous a run-time lookup by address, and
// None fails the translation.
enum class FunctionLookup : int {
    None = 0,       // no function there
    Found = 1,      // one function (index written)
    Static = 2,     // inside the section, where no known function starts
    Ambiguous = 3,  // several candidates, or every call goes through the lookup
};

// The index is meaningful for Found; translate_call reads it in that case alone, so callers must
// check the result before using it.
FunctionLookup find_functions_at_vram(const CodeContext& context, uint16_t section_index, uint32_t vram,
                                      size_t& out_function_index);

namespace detail {

// Instructions followed by a delay slot.
inline bool has_delay_slot(const Instruction& instruction) {
    // Jumps are listed by id because the default case relies on is_branch() for the rest. The main
    // loop and translate_delay_slot both use this test to refuse two control transfers in a row,
    // which keeps the delay slot recursion one level deep.
    switch (instruction.id()) {
    case InstrId::j:
    case InstrId::jal:
    case InstrId::jr:
    case InstrId::jalr:
        return true;
    default:
        return instruction.is_branch();
    }
}

// Looks across all sections of the context. An address that is present in the map with an empty
// list counts as no function.
inline bool function_starts_at(const CodeContext& context, uint32_t vram) {
    auto found = context.functions_by_vram.find(vram);
    return found != context.functions_by_vram.end() && !found->second.empty();
}

// Placing a label and jumping to it must spell it alike, so both go through here: 0x80001234 gives
// L_80001234.
inline std::string label_name(uint32_t vram) {
    return fmt::format("L_{:08X}", vram);
}

// A function as messages name it: a mod's functions have no name unless they are exported.
inline std::string message_name(const Function& function) {
    return function.name.empty() ? fmt::format("func_{:08X}", function.vram) : function.name;
}

// The first failure reported by the translation that last ran on this thread.
inline thread_local std::string last_failure;

// Prints a failure to standard error and keeps the first of a translation for its caller.
template <typename... Args>
void report_failure(fmt::format_string<Args...> format, Args&&... args) {
    // The text is formatted once and used twice: printed with its newline, then kept with trailing
    // newlines stripped. Later failures are printed but do not replace the first, which lies
    // closest to the cause.
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    std::fputs(text.c_str(), stderr);
    if (last_failure.empty()) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        last_failure = std::move(text);
    }
}

} // namespace detail

// Why the last translate_function on this thread failed ("" when it did not report a reason).
inline const std::string& last_translation_failure() {
    // The reference is to thread-local storage that the next translate_function on this thread
    // clears, so copy the text if it must outlive that call.
    return detail::last_failure;
}

namespace detail {

// The relocation an instruction carries, as the generators see it.
struct AppliedReloc {
    // With the defaults the instruction is treated as unrelocated. The flag can be set while type
    // stays 0: the target section is then known, for call lookup, but the immediate needs no
    // adjustment.
    bool present = false;      // the section has a relocation at the instruction
    bool has_symbol = false;   // it keeps its symbol (a reference relocation)
    uint32_t symbol_index = 0;
    uint8_t type = 0;
    uint16_t section = 0;
    uint32_t offset = 0;
};

} // namespace detail

// Emits one instruction in a fixed order: inserted text, a comment with the disassembly, control
// flow and special cases from the switch, then whatever the four operation tables hold for the id,
// and last the after label owed to the preceding instruction. It calls itself once to write a
// delay slot ahead of its jump. The two output flags tell the main loop how to treat the next
// instruction; false means a part could not be expressed.
template <typename GeneratorType>
bool translate_instruction(GeneratorType& generator, const CodeContext& context, const Function& function,
                           size_t function_index, const std::vector<JumpTable>& jump_tables,
                           const std::unordered_set<uint32_t>& jump_table_lw_set, size_t instruction_index,
                           const std::vector<Instruction>& instructions, std::ostream& output, bool in_delay_slot,
                           bool emit_after_label, int after_count, size_t reloc_cursor, bool& needs_after_label,
                           bool& skip_next, bool tag_reference_relocs, StaticFunctionLists static_funcs) {
    // Both flags are reset first, so each path that does not set them, early failures included,
    // reports false.
    needs_after_label = false;
    skip_next = false;
    const Instruction& instruction = instructions[instruction_index];
    const uint32_t vram = instruction.vram();
    const Section& section = context.sections[function.section_index];
    const std::vector<Reloc>& relocs = section.relocs;
    // Exclusive end, four bytes per word: a function at 0x80001000 with 16 words ends at
    // 0x80001040, and a branch to that address counts as leaving it.
    const uint32_t function_end = uint32_t(function.vram + 4 * function.words.size());

    auto write_indent = [&] { output << "    "; };

    // Inserted lines are keyed by instruction index. A line attached to a delay slot is written
    // again with each copy of the slot.
    if (auto line = function.inserted_lines.find(int32_t(instruction_index)); line != function.inserted_lines.end()) {
        // The extra indent is for a slot written inside a conditional branch's block; slots of
        // unconditional transfers are passed as not in a delay slot.
        if (in_delay_slot) {
            write_indent();
        }
        output << "    " << line->second << "\n";
    }
    write_indent();

    // Branches and j show their target as a label because it usually lies in this function; jal
    // shows a plain address because it names another function.
    if (instruction.is_branch() || instruction.is_j()) {
        generator.comment(fmt::format("0x{:08X}: {}", vram, instruction.text(detail::label_name(instruction.branch_target()))));
    } else if (instruction.is_jal()) {
        generator.comment(fmt::format("0x{:08X}: {}", vram, instruction.text(fmt::format("0x{:08X}", instruction.branch_target()))));
    } else {
        generator.comment(fmt::format("0x{:08X}: {}", vram, instruction.text()));
    }

    // A jump table's entry load becomes the computation of the entry's address.
    const InstrId id = jump_table_lw_set.contains(vram) ? InstrId::addiu : instruction.id();

    // The cursor is the caller's position in the section's relocations, which must be sorted by
    // address. It may point past this instruction, or at an earlier last entry, so the exact
    // address comparison decides whether there is a relocation.
    detail::AppliedReloc reloc;
    if (reloc_cursor < relocs.size() && relocs[reloc_cursor].address == vram) {
        const Reloc& r = relocs[reloc_cursor];
        reloc.present = true;
        bool remap = false;
        if (!r.reference_symbol) {
            // An absolute target records its section and leaves type at 0, so the immediate is
            // used as it stands.
            if (r.target_section == absolute_section_index) {
                reloc.section = absolute_section_index;
            } else if (r.target_section >= context.sections.size()) {
                detail::report_failure("Relocation at 0x{:08X} in {} targets section {}, but only {} exist\n", vram,
                           detail::message_name(function), r.target_section, context.sections.size());
                return false;
            } else if (!context.sections[r.target_section].relocatable) {
                // A section that never moves needs no run-time adjustment, so type stays 0. Its
                // index is still kept, because translate_call searches that section for the
                // callee.
                reloc.section = r.target_section;
            } else {
                reloc.type = uint8_t(r.type);
                reloc.offset = r.target_section_offset;
                reloc.section = r.target_section;
                remap = true;
            }
        } else {
            // Reference relocations point at symbols outside the context's own functions. The
            // symbol is kept for the HI16, LO16 and 26 types; for other types the section and
            // offset alone are passed on.
            reloc.type = uint8_t(r.type);
            reloc.offset = r.target_section_offset;
            reloc.section = r.target_section;
            remap = true;
            const bool half = r.type == RelocType::R_MIPS_HI16 || r.type == RelocType::R_MIPS_LO16;
            if (half || r.type == RelocType::R_MIPS_26) {
                reloc.has_symbol = true;
                reloc.symbol_index = r.symbol_index;
            }
            // Address halves against a fixed reference section can use the value already in the
            // instruction, so their relocation is dropped below. Events and imports are exempt,
            // and relocate_all_reference_sections turns the shortcut off.
            if (half && r.target_section != event_section_index && r.target_section != import_section_index &&
                !context.relocate_all_reference_sections) {
                // A reference section this context does not describe counts as fixed.
                const bool fixed = r.target_section == absolute_section_index ||
                                   r.target_section >= context.reference_sections.size() ||
                                   !context.reference_sections[r.target_section].relocatable;
                // Only the type and the symbol are undone. Section and offset keep their values,
                // and type 0 marks the immediate as final.
                if (fixed) {
                    reloc.type = 0;
                    reloc.has_symbol = false;
                    reloc.symbol_index = 0;
                }
            }
        }
        if (remap) {
            // Remapping comes last because the checks above index the context's section lists by
            // the original number. Sections without an entry keep theirs, and absolute or
            // non-relocatable targets never get here.
            if (auto mapped = context.section_remap.find(reloc.section); mapped != context.section_remap.end()) {
                reloc.section = mapped->second;
            }
        }
    }

    // All fields are filled whatever the instruction's format; the table entry selected by its id
    // decides which of them carry meaning.
    InstructionContext ictx;
    ictx.rd = int32_t(instruction.rd());
    ictx.rs = int32_t(instruction.rs());
    ictx.rt = int32_t(instruction.rt());
    ictx.sa = int32_t(instruction.sa());
    ictx.fd = int32_t(instruction.fd());
    ictx.fs = int32_t(instruction.fs());
    ictx.ft = int32_t(instruction.ft());
    ictx.fpu_control_reg = int32_t(instruction.bits_11_15());
    ictx.imm = instruction.immediate();
    // tag_reference_relocs affects just this flag for the generator. Calls test has_symbol
    // directly, so a reference jal is resolved the same way with or without tagging.
    ictx.reloc_is_reference = reloc.has_symbol && tag_reference_relocs;
    ictx.reloc_type = reloc.type;
    ictx.reloc_section = reloc.section;
    ictx.reloc_offset = reloc.offset;

    // A delay slot is written twice: once before the transfer, and again at its own address so
    // that a branch straight to it still works. After a call returns, this jump passes over the
    // second copy, and the after label stands right behind that copy.
    auto jump_to_after_label = [&] {
        if (needs_after_label) {
            write_indent();
            generator.jump_to_label(fmt::format("after_{}", after_count));
        }
    };

    // Writes the next instruction in front of the transfer, as the hardware runs it before control
    // moves. The flag only asks for deeper indentation. When the transfer is the function's last
    // word there is no slot to write, which counts as success.
    auto translate_delay_slot = [&](bool delay_in_slot) -> bool {
        const size_t next = instruction_index + 1;
        if (next >= instructions.size()) {
            return true;
        }
        // A control transfer in a delay slot is refused by the main loop.
        if (detail::has_delay_slot(instructions[next])) {
            return false;
        }
        size_t next_cursor = reloc_cursor;
        // The cursor belongs to the jump, so it moves on one entry if it still points at or before
        // it. With relocations at 0x80001000 and 0x80001004 and a jal at the first, the slot gets
        // the second. A cursor already at the slot stays put.
        if (reloc_cursor < relocs.size() && relocs[reloc_cursor].address < vram + 4 && reloc_cursor + 1 < relocs.size()) {
            next_cursor = reloc_cursor + 1;
        }
        // The slot's own flags are dropped. It holds no control transfer, so it has no label or
        // skip to ask for.
        bool slot_needs_after = false;
        bool slot_skip_next = false;
        return translate_instruction(generator, context, function, function_index, jump_tables, jump_table_lw_set, next,
                                     instructions, output, delay_in_slot, false, after_count, next_cursor,
                                     slot_needs_after, slot_skip_next, tag_reference_relocs, static_funcs);
    };

    // Shared by jal, linking branches and tail calls. It settles the callee first, in the order
    // event, reference symbol, address lookup, and then writes the delay slot, the call and the
    // jump over the second slot copy. For a tail call it leaves out that jump, because its caller
    // writes a return straight after.
    auto translate_call = [&](uint32_t target, bool is_tail_call, bool extra_indent) -> bool {
        // An event has no function behind it, so it is handled before any lookup. Its symbol index
        // selects the event and must lie inside the context's event list.
        if (reloc.present && reloc.section == event_section_index) {
            if (reloc.symbol_index >= context.events.size()) {
                detail::report_failure("Call at 0x{:08X} in {} triggers event {}, but only {} exist\n", vram, detail::message_name(function),
                           reloc.symbol_index, context.events.size());
                return false;
            }
            needs_after_label = !is_tail_call;
            if (extra_indent) {
                write_indent();
            }
            if (!translate_delay_slot(false)) {
                return false;
            }
            write_indent();
            generator.trigger_mod_event(reloc.symbol_index);
            jump_to_after_label();
            return true;
        }

        // Deciding the kind separately from emitting the call lets an unresolvable target fail
        // before the delay slot is written.
        enum class CallKind { local, by_name, by_lookup, reference } kind = CallKind::local;
        size_t callee_index = 0;
        std::string callee_name;
        if (!reloc.has_symbol) {
            // A relocation to a section below 0xFFDC says where the callee lives. Without one, or
            // with a higher index, the caller's own section is searched.
            const uint16_t lookup_section =
                reloc.present && reloc.section < 0xFFDC ? reloc.section : function.section_index;
            switch (find_functions_at_vram(context, lookup_section, target, callee_index)) {
            case FunctionLookup::Found:
                kind = CallKind::local;
                break;
            case FunctionLookup::Static:
                kind = CallKind::by_name;
                // Section 3 and target 0x80001234 give static_3_80001234.
                callee_name = fmt::format("static_{}_{:08X}", function.section_index, target);
                // The target is recorded so that the owner of the lists can supply a function of
                // that name. A target called twice is listed twice, and when the lists do not
                // reach this section the call is written without being recorded.
                if (function.section_index < static_funcs.size()) {
                    static_funcs[function.section_index].push_back(target);
                }
                break;
            case FunctionLookup::Ambiguous:
                // With lookup_all_calls this result is expected for ordinary calls, so the note
                // would be noise.
                if (!context.lookup_all_calls) {
                    fmt::print(stderr, "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                               target, detail::message_name(function));
                }
                kind = CallKind::by_lookup;
                break;
            case FunctionLookup::None:
                detail::report_failure("No function found for jal target: 0x{:08X}\n", target);
                return false;
            }
        } else {
            // A jal has a 26-bit target field, so no other relocation type can describe its
            // callee.
            if (reloc.type != uint8_t(RelocType::R_MIPS_26)) {
                detail::report_failure("Unsupported reloc type {} on jal instruction in {}\n", reloc.type, detail::message_name(function));
                return false;
            }
            // This bound holds even when the addend check below is skipped, since the index is
            // also handed to the generator.
            if (reloc.section == import_section_index && reloc.symbol_index >= context.imports.size()) {
                detail::report_failure("Call at 0x{:08X} in {} uses import {}, but only {} exist\n", vram, detail::message_name(function),
                           reloc.symbol_index, context.imports.size());
                return false;
            }
            if (!context.skip_reference_addend_check) {
                const ReferenceSymbol* symbol = nullptr;
                if (reloc.section == import_section_index) {
                    symbol = &context.imports[reloc.symbol_index];
                } else if (reloc.symbol_index < context.reference_symbols.size()) {
                    symbol = &context.reference_symbols[reloc.symbol_index];
                }
                if (symbol == nullptr) {
                    detail::report_failure("Call at 0x{:08X} in {} names reference symbol {}, but only {} exist\n", vram,
                               detail::message_name(function), reloc.symbol_index, context.reference_symbols.size());
                    return false;
                }
                // The call can only name a whole symbol. If the symbol starts at offset 0x40 and
                // the relocation says 0x48, the target lies inside it and the call is refused.
                if (symbol->section_offset != reloc.offset) {
                    detail::report_failure("Function {} uses a MIPS_R_26 addend, which is not supported yet\n", detail::message_name(function));
                    return false;
                }
            }
            kind = CallKind::reference;
        }

        // This must be set before jump_to_after_label reads it, and it also makes the main loop
        // place the label after the next instruction.
        needs_after_label = !is_tail_call;
        if (extra_indent) {
            write_indent();
        }
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        switch (kind) {
        case CallKind::local:
            generator.call_local_function(context, callee_index);
            break;
        case CallKind::by_name:
            generator.call_by_name(callee_name);
            break;
        case CallKind::by_lookup:
            generator.call_by_lookup(target);
            break;
        case CallKind::reference:
            generator.call_reference_symbol(context, reloc.section, reloc.symbol_index, reloc.offset);
            break;
        }
        jump_to_after_label();
        return true;
    };

    // The range is half open: the first instruction is inside, function_end is outside.
    auto outside_function = [&](uint32_t target) { return target < function.vram || target >= function_end; };

    // Writes the body of a taken branch, inside the block that open_branch started. A target that
    // begins another function becomes a tail call followed by a return. Other outside targets give
    // a warning and are then treated like a local label.
    auto translate_branch = [&](uint32_t target) -> bool {
        if (outside_function(target)) {
            if (detail::function_starts_at(context, target)) {
                fmt::print("Tail call in {} to 0x{:08X}\n", detail::message_name(function), target);
                if (!translate_call(target, true, true)) {
                    return false;
                }
                write_indent();
                generator.return_from_function(context, function_index);
                return true;
            }
            fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", detail::message_name(function),
                       target);
        }
        // This copy of the slot runs when the branch is taken. When it is not, control leaves the
        // block and meets the slot at its own address, or jumps past it for a likely branch.
        if (!translate_delay_slot(true)) {
            return false;
        }
        write_indent();
        write_indent();
        generator.jump_to_label(detail::label_name(target));
        return true;
    };

    // Serves a jr through a register that is neither a return nor a known jump table. The flag for
    // the after label is still false there, so the slot and the call are all it writes; the return
    // comes from the jr case.
    auto translate_delay_slot_then_register_call = [&](int reg) -> bool {
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        generator.call_by_register(reg);
        jump_to_after_label();
        return true;
    };

    // Cases of the switch that emit something count as complete. Those that leave work to the
    // operation tables clear this, and a table hit sets it again.
    bool handled = true;
    switch (id) {
    // Three outcomes by target: a jump to itself can never leave, so it becomes a thread pause;
    // one out of the function must reach the start of another and becomes a tail call; one inside
    // writes the slot and a jump to the label. Unlike a conditional branch, an outside target with
    // no function there is an error.
    case InstrId::j:
    case InstrId::b: {
        const uint32_t target = instruction.branch_target();
        if (target == vram) {
            write_indent();
            generator.pause_thread();
        } else if (outside_function(target)) {
            if (!detail::function_starts_at(context, target)) {
                detail::report_failure("Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", detail::message_name(function), vram, target);
                return false;
            }
            fmt::print("[Info] Tail call in {} to 0x{:08X}\n", detail::message_name(function), target);
            if (!translate_call(target, true, false)) {
                return false;
            }
            write_indent();
            generator.return_from_function(context, function_index);
        } else {
            if (translate_delay_slot(false)) {
                write_indent();
                generator.jump_to_label(detail::label_name(target));
                jump_to_after_label();
            }
        }
        break;
    }
    case InstrId::jal:
        if (!translate_call(instruction.branch_target(), false, false)) {
            return false;
        }
        break;
    // Tried in order: register 31 is a function return, a jr found by the jump table scan becomes
    // a switch, and any other is a tail call through the register.
    case InstrId::jr: {
        if (ictx.rs == 31) {
            if (translate_delay_slot(false)) {
                write_indent();
                generator.return_from_function(context, function_index);
                jump_to_after_label();
            }
            break;
        }
        // Tables are matched by the address of their jr, so one function can hold several
        // switches.
        const JumpTable* table = nullptr;
        for (const JumpTable& candidate : jump_tables) {
            if (candidate.jr_vram == vram) {
                table = &candidate;
                break;
            }
        }
        if (table != nullptr) {
            if (!translate_delay_slot(false)) {
                return false;
            }
            write_indent();
            // Case i jumps to the label of entry i. Those labels exist because translate_function
            // adds the table entries to its branch targets, and equal entries simply share a
            // label.
            generator.open_switch(context, *table, ictx.rs);
            for (size_t i = 0; i < table->entries.size(); i++) {
                write_indent();
                generator.switch_case(int(i), detail::label_name(table->entries[i]));
            }
            write_indent();
            write_indent();
            // Covers a selector outside the table. It reports the jr and the table address, to
            // locate the switch in the original program.
            generator.switch_fallback_error(vram, table->vram);
            write_indent();
            generator.close_switch();
        } else {
            fmt::print("[Info] Indirect tail call in {}\n", detail::message_name(function));
            if (!translate_delay_slot_then_register_call(ictx.rs)) {
                return false;
            }
            write_indent();
            generator.return_from_function(context, function_index);
        }
        break;
    }
    case InstrId::jalr:
        // Calls are modelled as returning to the instruction after the slot, with the return
        // address in register 31. A link in another register cannot be expressed that way.
        if (ictx.rd != 31) {
            detail::report_failure("Invalid return address reg for jalr: f{}\n", ictx.rd);
            return false;
        }
        needs_after_label = true;
        if (translate_delay_slot(false)) {
            write_indent();
            generator.call_by_register(ictx.rs);
            jump_to_after_label();
        }
        break;
    // These write HI and LO rather than a general register, so they bypass the binary operation
    // table and the generator picks the variant from the id.
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
    case InstrId::mult:
    case InstrId::multu:
    case InstrId::dmult:
    case InstrId::dmultu:
        write_indent();
        generator.multiply_divide(id, ictx.rs, ictx.rt);
        break;
    // For the addition that forms a jump table's entry address, the addend is saved first, since
    // the sum may overwrite the register it came from. The switch can then select by the saved
    // value.
    case InstrId::add:
    case InstrId::addu:
        for (const JumpTable& table : jump_tables) {
            if (table.addu_vram == vram) {
                write_indent();
                generator.declare_jump_table_addend(table, table.addend_reg);
                break;
            }
        }
        handled = false;  // the addition itself comes from the tables
        break;
    // The function ends after a system call, so the instructions behind it are reached only
    // through labels.
    case InstrId::syscall:
        write_indent();
        generator.system_call(vram);
        write_indent();
        generator.return_from_function(context, function_index);
        break;
    case InstrId::break_:
        write_indent();
        generator.break_instruction(vram);
        break;
    // The disassembly comment is already written, so a line end is all that is needed.
    case InstrId::nop:
        output << "\n";
        break;
    // Coprocessor 0 register 12 is Status, the one register of that unit the generators model;
    // others fail the translation.
    case InstrId::mfc0:
        if (instruction.bits_11_15() != 12) {
            detail::report_failure("Unhandled cop0 register in mfc0: {}\n", instruction.bits_11_15());
            return false;
        }
        write_indent();
        generator.read_cop0_status(ictx.rt);
        break;
    case InstrId::mtc0:
        if (instruction.bits_11_15() != 12) {
            detail::report_failure("Unhandled cop0 register in mtc0: {}\n", instruction.bits_11_15());
            return false;
        }
        write_indent();
        generator.write_cop0_status(ictx.rt);
        break;
    // Control register 31 holds the FPU's rounding mode and condition bit; the read goes through
    // the generator, and other control registers are refused.
    case InstrId::cfc1:
        if (ictx.fpu_control_reg != 31) {
            detail::report_failure("Invalid FP control register for cfc1: {}\n", ictx.fpu_control_reg);
            return false;
        }
        write_indent();
        generator.read_fpu_control(ictx.rt);
        break;
    case InstrId::ctc1:
        if (ictx.fpu_control_reg != 31) {
            detail::report_failure("Invalid FP control register for ctc1: {}\n", ictx.fpu_control_reg);
            return false;
        }
        write_indent();
        generator.write_fpu_control(ictx.rt);
        break;
    default:
        handled = false;
        break;
    }

    // Folds the format variants onto the three register fields. FtDouble is five places after Fd,
    // and 5 % 3 = 2 selects ft.
    auto fpr_of = [&](OperandKind kind) {
        switch (fpu_operand_field(kind)) {
        case 0: return ictx.fd;
        case 1: return ictx.fs;
        default: return ictx.ft;
        }
    };
    // General registers and immediates are ignored, so the callers below can pass each operand of
    // an operation without sorting them first.
    auto check_fr = [&](OperandKind kind) {
        if (is_fpu_operand(kind)) {
            generator.check_float_mode(fpr_of(kind));
        }
    };
    // Limited to the single and double kinds. The raw 32-bit and 64-bit views hold integer bits,
    // for which NaN has no meaning. The second argument is true for doubles.
    auto check_nan = [&](OperandKind kind) {
        if (kind >= OperandKind::Fd && kind <= OperandKind::FtDouble) {
            generator.check_nan_value(fpr_of(kind), kind >= OperandKind::FdDouble);
        }
    };

    // The tables are searched by id, not by the decoded instruction, so a jump table load is
    // emitted here as an addiu. Checks come before the operation, while its inputs are still
    // unchanged.
    if (auto entry = binary_operations.find(id); entry != binary_operations.end()) {
        const BinaryOperation& op = entry->second;
        write_indent();
        if (op.check_fr) {
            check_fr(op.output);
            check_fr(op.operands[0]);
            check_fr(op.operands[1]);
        }
        // Only inputs are tested for NaN, as the result does not exist yet.
        if (op.check_nan) {
            check_nan(op.operands[0]);
            check_nan(op.operands[1]);
        }
        generator.binary_operation(op, ictx);
        handled = true;
    }
    if (auto entry = unary_operations.find(id); entry != unary_operations.end()) {
        const UnaryOperation& op = entry->second;
        write_indent();
        if (op.check_fr) {
            check_fr(op.output);
            check_fr(op.input);
        }
        if (op.check_nan) {
            check_nan(op.input);
        }
        generator.unary_operation(op, ictx);
        handled = true;
    }
    // The condition opens a block, the taken path fills it and close_branch ends it. Linking
    // branches fill it with a call that returns past the slot, the others with a jump to the
    // target.
    if (auto entry = conditional_branches.find(id); entry != conditional_branches.end()) {
        const ConditionalBranch& branch = entry->second;
        write_indent();
        generator.open_branch(branch, ictx);
        write_indent();
        const uint32_t target = instruction.branch_target();
        if (!(branch.link ? translate_call(target, false, false) : translate_branch(target))) {
            return false;
        }
        write_indent();
        generator.close_branch();
        // Set for taken and untaken alike: the taken path has left the block by a jump, so the
        // skip the main loop writes affects just the fall-through.
        skip_next = branch.likely;
        handled = true;
    }
    if (auto entry = store_operations.find(id); entry != store_operations.end()) {
        const StoreOperation& op = entry->second;
        write_indent();
        // A double store reads a full 64-bit FPU register, whose layout depends on the float mode,
        // so it is the one store checked here.
        if (op.kind == StoreKind::StoreDC1) {
            check_fr(op.value);
        }
        generator.store_operation(op, ictx);
        handled = true;
    }

    // Neither the switch nor any table knew the instruction. Stopping here keeps a missing
    // operation from silently vanishing from the output.
    if (!handled) {
        detail::report_failure("Unhandled instruction: {}\n", instruction.mnemonic());
        return false;
    }

    // This instruction is the delay slot of the preceding call, and the label behind it is where
    // the call's jump lands. The copy written ahead of the call passes false, so the label is
    // placed once.
    if (emit_after_label) {
        write_indent();
        generator.place_label(fmt::format("after_{}", after_count));
    }
    return true;
}

// Translates one function of the context into the generator's operations; false (with a
// message on stderr, the first of which last_translation_failure gives) when it cannot be
// translated. Text the driver writes itself goes to `output`, as do the C generator's operations.
template <typename GeneratorType>
bool translate_function(GeneratorType& generator, const CodeContext& context, size_t function_index, std::ostream& output,
                        StaticFunctionLists static_funcs, bool tag_reference_relocs) {
    const Function& function = context.functions[function_index];
    // Cleared per translation, so a reason left by an earlier function is not taken for this
    // one's.
    detail::last_failure.clear();
    generator.begin_function(function.name, function_index);
    // Written before the stub check, so stubbed functions are traced as well.
    if (context.trace_entry) {
        output << "    TRACE_ENTRY()\n";
    }
    if (function.stubbed) {
        generator.end_function();
        return true;
    }
    // Key -1 means before the first instruction; keys from 0 up are handled per instruction.
    if (auto line = function.inserted_lines.find(-1); line != function.inserted_lines.end()) {
        output << "    " << line->second << "\n";
    }

    // The whole function is decoded before anything is emitted: labels for backward branches and
    // the jump table scan need to see all of it.
    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    std::set<uint32_t> branch_targets;
    for (size_t i = 0; i < function.words.size(); i++) {
        // Words are stored in the console's big-endian order. A stored 0x0800E003 becomes
        // 0x03E00008, which is jr $ra.
        const uint32_t word = __builtin_bswap32(function.words[i]);
        instructions.emplace_back(word, uint32_t(function.vram + 4 * i));
        const Instruction& instruction = instructions.back();
        // Targets of jal are left out because they are functions, not labels. The set keeps the
        // rest sorted and free of duplicates, which the label walk below depends on.
        if (instruction.is_branch() || instruction.is_j()) {
            branch_targets.insert(instruction.branch_target());
        }
    }

    std::vector<JumpTable> jump_tables;
    if (!scan_jump_tables(context, function, instructions, jump_tables)) {
        detail::report_failure("Failed to analyze {}\n", detail::message_name(function));
        return false;
    }
    std::unordered_set<uint32_t> jump_table_lw_set;
    // Each table contributes the address of its load, which is then translated as an addiu, and
    // its entries, which need labels for the switch cases.
    for (const JumpTable& table : jump_tables) {
        jump_table_lw_set.insert(table.lw_vram);
        branch_targets.insert(table.entries.begin(), table.entries.end());
    }

    const std::vector<Reloc>& relocs = context.sections[function.section_index].relocs;
    // Labels, relocations and instructions all rise by address, so one forward pass over each is
    // enough.
    auto next_label = branch_targets.begin();
    int skip_count = 0;
    // Numbers the after labels. With calls at instructions 5 and 7, the first uses after_0,
    // instruction 6 places it and the count becomes 1, and the second uses after_1.
    int after_count = 0;
    size_t reloc_cursor = 0;
    bool previous_skip_next = false;
    bool previous_needs_after_label = false;

    for (size_t k = 0; k < instructions.size(); k++) {
        const uint32_t vram = instructions[k].vram();
        // The previous instruction was a likely branch. This jump stands before the slot's own
        // label, so falling through from an untaken branch misses the slot, while a branch to its
        // address still runs it.
        if (previous_skip_next) {
            generator.jump_to_label(fmt::format("skip_{}", skip_count));
        }
        // Every target at or below this address: targets before the function's start (tail
        // calls, links to earlier functions) must not take the slot of the first instruction.
        while (next_label != branch_targets.end() && *next_label <= vram) {
            generator.place_label(detail::label_name(*next_label));
            ++next_label;
        }
        // Passes entries of earlier code, which at first includes other functions of the section.
        // Stopping at the last entry keeps the cursor valid for the delay slot lookup.
        while (reloc_cursor + 1 < relocs.size() && relocs[reloc_cursor].address < vram) {
            reloc_cursor++;
        }

        bool needs_after_label = false;
        bool skip_next = false;
        bool ok;
        // A control transfer in a delay slot has no meaning the generators could give it.
        if (k + 1 < instructions.size() && detail::has_delay_slot(instructions[k]) &&
            detail::has_delay_slot(instructions[k + 1])) {
            detail::report_failure("Branch or jump in the delay slot at 0x{:08X} in {}\n", vram + 4, detail::message_name(function));
            ok = false;
        } else {
            ok = translate_instruction(generator, context, function, function_index, jump_tables, jump_table_lw_set, k,
                                       instructions, output, false, previous_needs_after_label, after_count,
                                       reloc_cursor, needs_after_label, skip_next, tag_reference_relocs, static_funcs);
        }
        if (!ok) {
            fmt::print(stderr, "Error in voziroiling {}, clearing output file\n", detail::message_name(function));
            output.clear();
            return false;
        }
        // Closes the skip opened before this instruction, then moves to the next number: the first
        // likely branch uses skip_0, the second skip_1.
        if (previous_skip_next) {
            output << "    ";
            generator.place_label(fmt::format("skip_{}", skip_count));
            skip_count++;
        }
        // While instruction k is translated, A counts the instructions before k - 1 that
        // needed an after label.
        if (previous_needs_after_label) {
            after_count++;
        }
        // The flags take effect one iteration later, since both labels belong behind the delay
        // slot that comes next.
        previous_needs_after_label = needs_after_label;
        previous_skip_next = skip_next;
    }

    generator.end_function();
    return true;
}

} // namespace N64Kravel
