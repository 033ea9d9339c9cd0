// The mod symbol file: each reader result and message, bounded allocation on hostile
// counts, and the writer's output read back.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "N64Kravel/mod_symbols.h"
#include "platform/sanitizers.h"

namespace {

using N64Kravel::CodeContext;
using N64Kravel::ModSymbolsResult;

// Builds symbol files field by field (little-endian words).
struct File {
    std::vector<uint8_t> bytes;
    // A new file holds the 8 magic bytes and the version, 12 bytes in all, and is still short of a
    // whole header until the ten counts follow.
    explicit File(uint32_t version = 1) {
        bytes.assign(N64Kravel::mod_symbols_magic, N64Kravel::mod_symbols_magic + 8);
        u32(version);
    }
    // The low byte goes first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
    // Returning the file lets calls be chained.
    File& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    File& words(std::initializer_list<uint32_t> values) {
        for (uint32_t v : values) u32(v);
        return *this;
    }
    // Text goes in without terminator or padding, so the caller must make its length agree with
    // the string size in the header, which the reader wants as a multiple of 4.
    File& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Counts: sections, dependencies, imports, dependency events, replacements, exports,
    // callbacks, events, hooks, string size.
    static File header(std::initializer_list<uint32_t> counts) {
        // 12 bytes plus ten counts of 4 bytes make the 52-byte header the reader's messages speak
        // of. The number of counts passed is not checked here.
        File f;
        f.words(counts);
        return f;
    }
};

// The only original section known to the reader is the one at vrom 0x1000, with index 3. A
// relocation against any other vrom must be rejected.
const N64Kravel::GameSectionMap game_sections = {{0x1000, 3}};

struct Outcome {
    ModSymbolsResult result;
    std::string output;
    std::string reason;  // what the reader hands its caller
};

// Standard output is captured around the read, so a test can compare the printed message with the
// reason handed back. The context is the caller's and may already hold data, which lets the tests
// see what a failed read does to it.
Outcome read(const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& image, CodeContext& context) {
    testing::internal::CaptureStdout();
    std::string reason;
    const ModSymbolsResult result = N64Kravel::read_mod_symbols(symbols, image, game_sections, context, &reason);
    return {result, testing::internal::GetCapturedStdout(), reason};
}

// One section at rom 0 / ram 0x80000000 of `size` bytes with the given functions and relocs.
File one_section(uint32_t flags, std::vector<std::pair<uint32_t, uint32_t>> funcs,
                 std::vector<std::array<uint32_t, 4>> relocs = {}, uint32_t sections = 1, uint32_t rom = 0) {
    File f = File::header({sections, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (uint32_t s = 0; s < sections; s++) {
        const bool first = s == 0;
        // The seven words are flags, rom, ram, size, bss size, function count and relocation
        // count. Each section is 0x100 bytes long and starts 0x100 after the one before in RAM,
        // while all of them share the same rom. Functions and relocations belong to the first
        // section alone, so their records must directly follow its own.
        f.words({flags, rom, 0x80000000u + 0x100 * s, 0x100, 0, first ? uint32_t(funcs.size()) : 0,
                 first ? uint32_t(relocs.size()) : 0});
        if (first) {
            for (auto [offset, size] : funcs) f.words({offset, size});
            for (auto r : relocs) f.words({r[0], r[1], r[2], r[3]});
        }
    }
    return f;
}

// Every row pairs a file with its exact result and exact printed text. Most files are well formed
// apart from one defect, so that the reader gets as far as the check in question.
TEST(ModSymbols, ReaderResultsAndMessages) {
    // The image's 0x40 bytes set the bounds for functions: 0x38 + 0x08 ends exactly on it and is
    // accepted, 0x38 + 0x0C = 0x44 is not.
    const std::vector<uint8_t> image(0x40, 0xAB);
    // These files stop after the version. A wrong magic or version is still reported as such and
    // not as a short file, so both are judged before the length of the header.
    auto twelve = [](uint32_t version, bool magic) {
        File f(version);
        if (!magic) f.bytes[0] = 'X';
        return f.bytes;
    };
    // Eight bytes of text are present for a stated size of 6, so the size itself is what fails and
    // not missing data.
    File bad_strings = File::header({0, 0, 0, 0, 0, 0, 0, 0, 0, 6});
    bad_strings.text("abcdef  ");
    // Both export records name function 0, once with the 5 bytes at 0 ("first") and once with the
    // 3 bytes at 5 ("sec").
    File double_export = File::header({1, 0, 0, 0, 0, 2, 0, 0, 0, 8});
    double_export.text("firstsec");
    double_export.words({0, 0, 0x80000000u, 0x100, 0, 1, 0, 0, 8});
    double_export.words({0, 0, 5, 0, 5, 3});
    File trailing = one_section(0, {{0, 8}});
    trailing.bytes.push_back(0);
    // Start and size add up to more than 32 bits can hold, 0x100000010, so a bounds check done in
    // 32 bits would see only 0x10.
    File wide_name = File::header({0, 1, 0, 0, 0, 0, 0, 0, 0, 8});
    wide_name.text("modname!").words({0, 0xFFFFFFF0u, 0x20});
    // The files with huge counts carry no records behind them. The reader has to notice that the
    // bytes are missing before it reserves room for 2^32 - 1 entries.
    File huge_replacements = File::header({0, 0, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0});
    File huge_exports = File::header({0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0});
    File huge_sections = File::header({0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    File many_funcs = File::header({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    many_funcs.words({0, 0, 0x80000000u, 0x100, 0, 0xFFFFFFFFu, 0});
    // The relocation's last word is a vrom of 0x2000, while the map has only 0x1000.
    File unknown_game = one_section(0, {}, {{0, 4, 0x10, 0x2000}});

    // message is the whole captured output with its newline, and is empty for results that print
    // nothing. In the flags rows, 1 is a fixed address and 2 is globally loaded; only neither or
    // both are accepted.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ModSymbolsResult result;
        std::string message;
    } cases[] = {
        {"12 bytes", twelve(1, true), ModSymbolsResult::CorruptSymbolFile,
         "The symbol file has 12 bytes, fewer than its 52-byte header\n"},
        {"version 2", twelve(2, true), ModSymbolsResult::UnsupportedVersion, ""},
        {"wrong magic", twelve(1, false), ModSymbolsResult::NotASymbolFile, ""},
        {"string size 6", bad_strings.bytes, ModSymbolsResult::CorruptSymbolFile,
         "String data size of 6 is not a multiple of 4\n"},
        {"flags 1", one_section(1, {}).bytes, ModSymbolsResult::CorruptSymbolFile,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"flags 2", one_section(2, {}).bytes, ModSymbolsResult::CorruptSymbolFile,
         "A globally loaded section must have a fixed address\n"},
        {"flags 3", one_section(3, {}).bytes, ModSymbolsResult::Good, ""},
        {"flags 0", one_section(0, {}).bytes, ModSymbolsResult::Good, ""},
        {"local section 2 of two", one_section(0, {}, {{0, 4, 0x10, 0x80000002u}}, 2).bytes,
         ModSymbolsResult::CorruptSymbolFile, "Reloc 0 in section 0 references local section 2, but only 2 exist\n"},
        {"game section not in the map", unknown_game.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Reloc 0 in section 0 has a target section vrom (00002000) that doesn't match any original section\n"},
        {"odd file offset", one_section(0, {{4, 8}}, {}, 1, 2).bytes, ModSymbolsResult::CorruptSymbolFile,
         "Function 0 in section 0 file offset is not a multiple of 4\n"},
        {"odd size", one_section(0, {{0, 6}}).bytes, ModSymbolsResult::CorruptSymbolFile,
         "Function 0 in section 0 size is not a multiple of 4\n"},
        {"double export", double_export.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Function 0 is exported twice (first and sec)\n"},
        {"trailing byte", trailing.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Unread bytes follow the last record (1)\n"},
        {"string size 2^32 - 1", File::header({0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu}).bytes,
         ModSymbolsResult::CorruptSymbolFile, "String data size of 4294967295 is not a multiple of 4\n"},
        {"string data past the end", File::header({0, 0, 0, 0, 0, 0, 0, 0, 0, 8}).bytes,
         ModSymbolsResult::CorruptSymbolFile, "String data size of 8 extends beyond the file's 52 bytes\n"},
        {"section record past the end", File::header({2, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes,
         ModSymbolsResult::CorruptSymbolFile, "Failed to read section 0 (count: 2)\n"},
        {"function one byte past the image", one_section(0, {{0x38, 0x0C}}).bytes,
         ModSymbolsResult::FunctionOutOfBounds, ""},
        {"function ending on the image", one_section(0, {{0x38, 0x08}}).bytes, ModSymbolsResult::Good, ""},
        {"function of 4 GiB", one_section(0, {{0, 0xFFFFFFFCu}}).bytes, ModSymbolsResult::FunctionOutOfBounds, ""},
        {"name start 0xFFFFFFF0 size 0x20", wide_name.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Dependency 0 has a name start of 4294967280 and size of 32, which extend beyond the string data's total "
         "size of 8\n"},
        {"2^32 - 1 replacements", huge_replacements.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Failed to read replacements (count: 4294967295)\n"},
        {"2^32 - 1 exports", huge_exports.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Failed to read exports (count: 4294967295)\n"},
        {"2^32 - 1 functions", many_funcs.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Failed to read funcs (count: -1)\n"},
        {"2^32 - 1 sections", huge_sections.bytes, ModSymbolsResult::CorruptSymbolFile,
         "Section count of 4294967295 exceeds the number of section indices\n"},
    };
#if !KRAVEL_ASAN && !KRAVEL_TSAN
    // No case may ask for more memory than its bytes justify.
    rlimit previous{};
    // The limit is left alone under the sanitizers, which reserve far more address space than this
    // for themselves.
    getrlimit(RLIMIT_AS, &previous);
    rlimit limited = previous;
    // 2 GiB is far below what 2^32 - 1 records would take, so reserving by the stated count fails
    // here. Only the soft limit is lowered, which lets the process raise it again afterwards.
    limited.rlim_cur = 2ull << 30;
    setrlimit(RLIMIT_AS, &limited);
#endif
    // The checks in this loop are EXPECT and not ASSERT: a fatal one would leave the test before
    // the memory limit is put back.
    for (const Case& c : cases) {
        CodeContext context;
        context.add_dependency("stale");  // a failed read leaves the context empty
        const Outcome outcome = read(c.file, image, context);
        // The case name is added to each check, as the loop otherwise gives no hint which file
        // failed.
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.output, c.message) << c.name;
        // The caller gets the printed line itself, without its newline.
        const std::string line = c.message.empty() ? c.message : c.message.substr(0, c.message.size() - 1);
        EXPECT_EQ(outcome.reason, line) << c.name;
        if (c.result != ModSymbolsResult::Good) {
            // A failed read must also drop the "stale" dependency put in above, not just refrain
            // from adding to the context.
            EXPECT_TRUE(context.dependencies.empty() && context.sections.empty() && context.functions.empty()) << c.name;
        }
    }
#if !KRAVEL_ASAN && !KRAVEL_TSAN
    // The limit applies to the whole process, so later tests need the old one back.
    setrlimit(RLIMIT_AS, &previous);
#endif
}

TEST(ModSymbols, ReaderFillsTheContext) {
    // Section 0 at rom 0 with two functions and relocations of every target kind.
    File f = File::header({1, 1, 1, 1, 1, 1, 1, 1, 1, 20});
    // Names are taken from this text by start and length: "dep" at 0, "import" at 3, "dev" at 9,
    // "exp" at 12 and "evnt" at 15. That is 19 bytes, and the zero byte pads them to the stated
    // 20.
    f.text("depimportdevexpevnt").text(std::string(1, '\0'));
    // The section has both flags set, lies at rom 0x10 and ram 0x80100000, is 0x20 bytes long with
    // 0x40 of bss, and announces two functions and four relocations. Those records must come next,
    // in that order.
    f.words({3, 0x10, 0x80100000u, 0x20, 0x40, 2, 4});
    f.words({0, 8, 8, 8});
    // The fourth word of each relocation picks the kind of target: 0xFFFFFFFE an import, 0x1000 a
    // game section by its vrom, 0x80000000 plus an index a section of the mod, and 0xFFFFFFFD an
    // event. The third word is an offset for sections and a symbol's index for the import.
    f.words({0, 4, 0, 0xFFFFFFFEu, 4, 5, 0x18, 0x1000, 8, 2, 0x10, 0x80000000u, 12, 4, 0, 0xFFFFFFFDu});
    f.words({0, 0, 3});             // dependency "dep"
    f.words({3, 6, 0});             // import "import" from dependency 0
    f.words({9, 3, 0});             // dependency event "dev"
    f.words({1, 0x1000, 0x80001234u, 3});  // replacement, flags kept as read
    f.words({1, 12, 3});            // export function 1 as "exp"
    f.words({0, 0});                // callback: dependency event 0 -> function 0
    f.words({15, 4});               // event "evnt"
    f.words({0, 0x1000, 0x80005678u, 1});
    // The second function covers rom 0x18 to 0x20 and so ends exactly with the image.
    std::vector<uint8_t> image(0x20);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i);

    CodeContext context;
    const Outcome outcome = read(f.bytes, image, context);
    // Later checks index into the context, so they make sense only after a good read.
    ASSERT_EQ(outcome.result, ModSymbolsResult::Good) << outcome.output;
    ASSERT_EQ(context.sections.size(), 1u);
    const auto& section = context.sections[0];
    EXPECT_EQ(section.name, "mod_section_0");
    EXPECT_TRUE(section.relocatable && section.fixed_address && section.globally_loaded);
    EXPECT_EQ(section.bss_size, 0x40u);
    ASSERT_EQ(context.functions.size(), 2u);
    // Function records hold offsets within the section: 8 becomes 0x80100000 + 8 in RAM and 0x10 +
    // 8 in the image.
    EXPECT_EQ(context.functions[1].vram, 0x80100008u);
    EXPECT_EQ(context.functions[1].rom, 0x18u);
    // The function records have no names; this one comes from the export of function 1.
    EXPECT_EQ(context.functions[1].name, "exp");
    // Words as the image's bytes stand.
    uint32_t expected;
    // Copying four bytes gives the word in the host's own order, so this also shows that the
    // reader does not swap bytes.
    std::memcpy(&expected, image.data() + 0x18, 4);
    EXPECT_EQ(context.functions[1].words[0], expected);
    EXPECT_EQ(context.functions_by_vram.at(0x80100000u), std::vector<size_t>{0});
    ASSERT_EQ(section.relocs.size(), 4u);
    // The marker in the file becomes the reserved import index, and the target is then found
    // through symbol_index.
    EXPECT_EQ(section.relocs[0].target_section, N64Kravel::import_section_index);
    EXPECT_EQ(section.relocs[0].symbol_index, 0u);
    EXPECT_TRUE(section.relocs[0].reference_symbol);
    EXPECT_EQ(section.relocs[1].target_section, 3);  // the game section's index
    EXPECT_EQ(section.relocs[1].target_section_offset, 0x18u);
    EXPECT_TRUE(section.relocs[1].reference_symbol);
    // Only the target within the mod itself is not marked as a reference.
    EXPECT_EQ(section.relocs[2].target_section, 0);
    EXPECT_FALSE(section.relocs[2].reference_symbol);
    EXPECT_EQ(section.relocs[3].target_section, N64Kravel::event_section_index);
    // A relocation's address is stored as an offset and read as a RAM address: 0x80100000 + 12.
    EXPECT_EQ(section.relocs[3].address, 0x8010000Cu);
    EXPECT_EQ(context.imports.at(0).name, "import");
    EXPECT_EQ(context.dependency_events.at(0).name, "dev");
    EXPECT_EQ(context.replacements.at(0).flags, 3u);
    EXPECT_EQ(context.exported_functions, std::vector<size_t>{1});
    EXPECT_EQ(context.callbacks.at(0).function_index, 0u);
    EXPECT_EQ(context.events.at(0).name, "evnt");
    // Reading an event also enters its name among the reference symbols, where it can be looked
    // up.
    EXPECT_EQ(context.reference_symbols_by_name.at("evnt").section_index, N64Kravel::event_section_index);
    EXPECT_EQ(context.hooks.at(0).target_vram, 0x80005678u);
}

// A context is built by hand, written, and read back with the same image. The indices in it refer
// to the order in which things are added, so moving a line can change what another one points at.
TEST(ModSymbols, WriterOutputReadsBackAsTheSameContext) {
    CodeContext context;
    for (int s = 0; s < 2; s++) {
        auto& section = context.sections.emplace_back();
        section.rom_addr = 0x100 * s;
        section.ram_addr = 0x80200000u + 0x1000 * s;
        section.size = 0x100;
        section.bss_size = 0x10 * s;
        section.relocatable = true;
        // Section 0 has neither flag and section 1 has both, the two combinations the reader
        // accepts.
        section.fixed_address = section.globally_loaded = s == 1;
        section.name = "mod_section_" + std::to_string(s);
    }
    // The writer needs one function list for each section, even an empty one.
    context.section_functions.resize(2);
    std::vector<uint8_t> image(0x200);
    // Since 7 is odd, byte values repeat only after 256 bytes, so functions placed at different
    // offsets within their sections hold different words.
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 7);
    // Adds a function and enters it in the two lookup tables under its index. The words must be
    // copied from the image: the file stores just offset and size, and the reader takes the words
    // from the image again.
    auto add_function = [&](uint16_t s, uint32_t offset, size_t words) {
        auto& f = context.functions.emplace_back();
        f.section_index = s;
        f.vram = context.sections[s].ram_addr + offset;
        f.rom = context.sections[s].rom_addr + offset;
        f.words.resize(words);
        std::memcpy(f.words.data(), image.data() + f.rom, 4 * words);
        context.functions_by_vram[f.vram].push_back(context.functions.size() - 1);
        context.section_functions[s].push_back(context.functions.size() - 1);
    };
    add_function(0, 0, 4);
    add_function(0, 0x10, 2);
    add_function(1, 0x20, 8);
    // One relocation for each target: offset 0x10 in section 1, import 1 ("draw") and event 0
    // ("ready"). The imports and the event are added only further down, so these indices look
    // ahead.
    context.sections[0].relocs = {
        {0x80200004u, 0x10, 0, 1, N64Kravel::RelocType::R_MIPS_HI16, false},
        {0x80200008u, 0, 1, N64Kravel::import_section_index, N64Kravel::RelocType::R_MIPS_26, true},
        {0x8020000Cu, 0, 0, N64Kravel::event_section_index, N64Kravel::RelocType::R_MIPS_26, true},
    };
    // "base" becomes dependency 0 and "other" dependency 1, the numbers that the imports and the
    // dependency event use.
    context.add_dependency("base");
    context.add_dependency("other");
    context.add_import("alloc", 0);
    context.add_import("draw", 1);
    size_t index = 0;
    context.add_dependency_event("on_frame", 1, index);
    context.replacements.push_back({2, 0x1000, 0x80001000u, 1});
    context.exported_functions = {0, 2};
    // Names travel only with exports, so just the exported functions 0 and 2 get one. A name on
    // function 1 would be lost and the comparison of names below would fail.
    context.functions[0].name = "first";
    context.functions[2].name = "third";
    context.add_callback(0, 1);
    context.add_event("ready");
    context.hooks.push_back({1, 0x1000, 0x80002000u, 0});

    const std::vector<uint8_t> file = N64Kravel::write_mod_symbols_v1(context);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(N64Kravel::is_mod_symbol_file(file));
    CodeContext back;
    const Outcome outcome = read(file, image, back);
    ASSERT_EQ(outcome.result, ModSymbolsResult::Good) << outcome.output;

    ASSERT_EQ(back.sections.size(), context.sections.size());
    // std::tie compares all the listed fields at once, without needing a comparison operator on
    // the section type.
    for (size_t s = 0; s < back.sections.size(); s++) {
        const auto& a = context.sections[s];
        const auto& b = back.sections[s];
        EXPECT_EQ(std::tie(a.rom_addr, a.ram_addr, a.size, a.bss_size, a.name, a.fixed_address, a.globally_loaded),
                  std::tie(b.rom_addr, b.ram_addr, b.size, b.bss_size, b.name, b.fixed_address, b.globally_loaded));
        ASSERT_EQ(a.relocs.size(), b.relocs.size());
        for (size_t r = 0; r < a.relocs.size(); r++) {
            EXPECT_EQ(std::tie(a.relocs[r].address, a.relocs[r].target_section_offset, a.relocs[r].symbol_index,
                               a.relocs[r].target_section, a.relocs[r].type, a.relocs[r].reference_symbol),
                      std::tie(b.relocs[r].address, b.relocs[r].target_section_offset, b.relocs[r].symbol_index,
                               b.relocs[r].target_section, b.relocs[r].type, b.relocs[r].reference_symbol));
        }
    }
    ASSERT_EQ(back.functions.size(), context.functions.size());
    for (size_t i = 0; i < back.functions.size(); i++) {
        EXPECT_EQ(back.functions[i].vram, context.functions[i].vram);
        EXPECT_EQ(back.functions[i].rom, context.functions[i].rom);
        EXPECT_EQ(back.functions[i].words, context.functions[i].words);
        EXPECT_EQ(back.functions[i].name, context.functions[i].name);
        EXPECT_EQ(back.functions[i].section_index, context.functions[i].section_index);
    }
    EXPECT_EQ(back.dependencies, context.dependencies);
    ASSERT_EQ(back.imports.size(), 2u);
    EXPECT_EQ(back.imports[1].name, "draw");
    EXPECT_EQ(back.imports[1].dependency_index, 1u);
    ASSERT_EQ(back.dependency_events.size(), 1u);
    EXPECT_EQ(back.dependency_events[0].name, "on_frame");
    EXPECT_EQ(back.dependency_events[0].dependency_index, 1u);
    ASSERT_EQ(back.replacements.size(), 1u);
    EXPECT_EQ(back.replacements[0].target_vram, 0x80001000u);
    EXPECT_EQ(back.exported_functions, context.exported_functions);
    ASSERT_EQ(back.callbacks.size(), 1u);
    EXPECT_EQ(back.callbacks[0].function_index, 1u);
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_EQ(back.events[0].name, "ready");
    ASSERT_EQ(back.hooks.size(), 1u);
    EXPECT_EQ(back.hooks[0].target_vram, 0x80002000u);
}

// The three writes share one context, and each step changes it so that the writer meets a
// different obstacle. An empty result is how the writer reports a refusal.
TEST(ModSymbols, WriterRefusesWhatItCannotWrite) {
    CodeContext context;
    context.sections.emplace_back();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(N64Kravel::write_mod_symbols_v1(context).empty());  // no function list for the section
    context.section_functions.resize(1);
    context.sections[0].relocs.push_back({0, 0, 0, N64Kravel::absolute_section_index, N64Kravel::RelocType::R_MIPS_32, false});
    EXPECT_TRUE(N64Kravel::write_mod_symbols_v1(context).empty());
    // The entry is replaced rather than added to; with the absolute relocation still there, that
    // one could cause the refusal.
    context.sections[0].relocs[0] = {0, 0, 0, 2, N64Kravel::RelocType::R_MIPS_32, true};  // no reference section 2
    EXPECT_TRUE(N64Kravel::write_mod_symbols_v1(context).empty());
    // The capture covers all three writes, so the message is searched for within the output
    // instead of being compared with the whole.
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Internal error: reloc 0 in section 0 references an absolute symbol"), std::string::npos);
}

} // namespace
