// Every N64 address that the translated code of generated/ calls by a constant or stores as a
// code pointer is found by the program's lookup after boot (the game's code-section table and
// the runtime's OS, peripheral and cartridge shims), or is listed in generated/pending_functions.txt
// with what will provide it. The list only shrinks: a listed address that the lookup finds, or
// that no code names any more, fails the test until its line is removed.
//
// How the addresses are found (code_references.h): a scan of the sources, so new code is checked
// as it lands. When the scan cannot tell a call's target it fails with the place; see the header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "code_references.h"
#include "game/game_code.h"
#include "kravel/overlays.h"
#include "kravel_test/calls.h"
#include "kravel_test_paths.h"

namespace {

namespace fs = std::filesystem;
using kravel_test::closure::CodeReferences;
using kravel_test::closure::SourceFile;

const fs::path generated_root = fs::path(KRAVEL_SOURCE_ROOT) / "generated";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The translated code: every source of generated/ but its tests and fuzz harnesses.
std::vector<SourceFile> game_sources() {
    std::vector<SourceFile> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(generated_root)) {
        const fs::path rel = fs::relative(e.path(), generated_root);
        const std::string top = rel.begin()->string();
        if (!e.is_regular_file() || top == "tests" || top == "fuzz") continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        files.push_back({rel.generic_string(), read_text(e.path())});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

CodeReferences scan_game(const std::vector<SourceFile>& files) {
    return kravel_test::closure::scan(files, kravel::game::code_ram, kravel::game::code_ram + kravel::game::code_size);
}

struct Pending {
    std::map<std::uint32_t, std::string> provider;   // address -> what provides it
    std::vector<std::string> errors;
};

// "0x80000450  what provides it", '#' to the end of a line is a comment.
Pending read_pending(const std::string& text) {
    Pending p;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    const std::regex entry(R"(^\s*0x([0-9A-Fa-f]{8})\s+(\S.*?)\s*$)");
    while (std::getline(in, line)) {
        number++;
        const std::string body = line.substr(0, line.find('#'));
        if (body.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::smatch m;
        if (!std::regex_match(body, m, entry)) {
            p.errors.push_back("line " + std::to_string(number) + ": not \"0xXXXXXXXX what provides it\": " + line);
            continue;
        }
        const std::uint32_t address = std::uint32_t(std::stoul(m[1].str(), nullptr, 16));
        if (!p.provider.emplace(address, m[2].str()).second) {
            p.errors.push_back("line " + std::to_string(number) + ": listed twice: " + line);
        }
    }
    return p;
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

TEST(GameCodeClosure, EveryAddressTheCodeCallsIsFoundOrListedAsPending) {
    const std::vector<SourceFile> files = game_sources();
    ASSERT_GT(files.size(), 20u) << generated_root;
    const CodeReferences refs = scan_game(files);
    for (const std::string& e : refs.errors) ADD_FAILURE() << e;

    // The scan sees each kind of reference: a call through a constant of a header, a jump to a
    // file's own constant, a thread entry, a handler stored into a record, and a target read
    // from RDRAM.
    const auto named_at = [&](std::uint32_t address, const std::string& file) {
        const auto found = refs.addresses.find(address);
        if (found == refs.addresses.end()) return false;
        return std::any_of(found->second.begin(), found->second.end(),
                           [&](const std::string& place) { return place.rfind(file + ":", 0) == 0; });
    };
    EXPECT_TRUE(named_at(0x80070290, "system/boot.cpp")) << "osInitialize, called by the boot";
    EXPECT_TRUE(named_at(0x800653F0, "system/boot.cpp")) << "the boot, jumped to by the entry";
    EXPECT_TRUE(named_at(0x80065454, "system/boot.cpp")) << "the idle thread's entry";
    EXPECT_TRUE(named_at(0x8006983C, "audio/sequence_player.cpp")) << "the sequence player's handler";
    EXPECT_TRUE(std::any_of(refs.computed.begin(), refs.computed.end(),
                            [](const std::string& p) { return p.rfind("audio/synthesizer.cpp:", 0) == 0; }));

    const Pending pending = read_pending(read_text(generated_root / "pending_functions.txt"));
    for (const std::string& e : pending.errors) ADD_FAILURE() << "pending_functions.txt " << e;
    ASSERT_FALSE(pending.provider.empty());

    // The lookup as the boot leaves it.
    kravel_test::FunctionTable table;
    const kravel::GameCode* code = kravel_game_code();
    kravel::overlays::register_overlays(code->sections, code->overlays);
    kravel::overlays::init_overlays();
    kravel::overlays::load_overlays(kravel::game::code_rom, std::int32_t(kravel::game::code_ram), 0x100000);
    table.add_os_shims();

    std::size_t found = 0;
    for (const auto& [address, places] : refs.addresses) {
        const bool registered = kravel::overlays::find_loaded_function(address) != nullptr;
        const bool listed = pending.provider.count(address) != 0;
        found += registered;
        if (!registered && !listed) {
            ADD_FAILURE() << hex(address) << " is not registered and not in pending_functions.txt; named at "
                          << places.front() << " (" << places.size() << " places)";
        }
        if (registered && listed) {
            ADD_FAILURE() << hex(address) << " (" << pending.provider.at(address)
                          << ") is registered now: remove its line from pending_functions.txt";
        }
    }
    for (const auto& [address, provider] : pending.provider) {
        if (refs.addresses.count(address) == 0) {
            ADD_FAILURE() << hex(address) << " (" << provider
                          << ") is listed in pending_functions.txt but no translated code names it";
        }
    }
    const std::size_t never = std::count_if(pending.provider.begin(), pending.provider.end(),
                                            [](const auto& p) { return p.second.rfind("never:", 0) == 0; });
    std::printf("%zu addresses named: %zu found, %zu pending, %zu never functions; %zu call sites with a target "
                "read at run time (not checked)\n",
                refs.addresses.size(), found, pending.provider.size() - never, never, refs.computed.size());
}

// The scan on small sources: each way of naming a target, and the forms it refuses.
TEST(GameCodeClosure, ScanTellsConstantTargetsCodePointersAndTargetsReadAtRunTime) {
    const std::vector<SourceFile> files = {
        {"lib/routines.h",
         "namespace kravel::routines {\n"
         "inline constexpr std::uint32_t osThing = 0x80070000;  // not 0x80079999\n"
         "inline constexpr std::uint32_t record_size = 0x40;\n"
         "}\n"},
        {"lib/a.cpp",
         "#include \"lib/routines.h\"\n"
         "namespace r = kravel::routines;\n"
         "namespace {\n"
         "constexpr std::uint32_t entry = 0x80010000, handler = 0x80010040;\n"
         "constexpr std::uint32_t data_word = 0x80200000;\n"
         "constexpr std::uint32_t trap = 0x80010044;\n"
         "const char* text = \"call_at(rdram, ctx, 0x80055555)\";\n"
         "}\n"
         "KRAVEL_FUNC(f) {\n"
         "    call_at(rdram, ctx, r::osThing, data_word);\n"                         // line 10
         "    jump_to(rdram, ctx, 0x80012340);\n"
         "    mem_w(rdram, data_word + r::record_size) = handler;\n"
         "    call_at(rdram, ctx, mem_w(rdram, 0x80200010), 1);\n"
         "    const std::uint32_t next = mem_w(rdram, data_word);\n"
         "    call_at(rdram, ctx, next);\n"                                           // line 15
         "    get_function(kravel::routines::osThing)(rdram, ctx);\n"
         "    if (arg(ctx, 0) == 0) do_break(trap);\n"
         "    call(rdram, ctx, helper, entry);\n"
         "}\n"},
        {"lib/b.cpp",
         "constexpr std::uint32_t base = 0x80030000;\n"
         "constexpr std::uint32_t sum = base + 8;\n"
         "void g() {\n"
         "    call_at(rdram, ctx, sum);\n"
         "    call_at(rdram, ctx, r::osMissing);\n"                                   // line 5
         "    call_at(rdram, ctx, base + 4);\n"
         "    jump_to(rdram, ctx, arg(ctx, 0) != 0 ? 0x80031000 : (base));\n"
         "    switch_error(\"g\", 0x80030010, 0x80097680);\n"                       // a jump, no code pointer
         "}\n"},
        {"lib/functions.cpp", "constexpr TranslatedFunction functions[] = {{0x80019990, f, \"f\"}};\n"},
    };
    const CodeReferences refs = kravel_test::closure::scan(files, 0x80000400, 0x8007C034);
    using Places = std::vector<std::string>;
    const std::map<std::uint32_t, Places> expected = {
        {0x80010000, {"lib/a.cpp:18"}},                   // an argument of a direct call
        {0x80010040, {"lib/a.cpp:12"}},                   // stored into a record
        {0x80012340, {"lib/a.cpp:11"}},                   // a literal target
        {0x80030000, {"lib/b.cpp:2", "lib/b.cpp:7"}},     // in another constant's initialiser; a branch
        {0x80031000, {"lib/b.cpp:7"}},                    // the other branch of a conditional target
        {0x80070000, {"lib/a.cpp:10", "lib/a.cpp:16"}},   // through an alias, and fully qualified
    };
    EXPECT_EQ(refs.addresses, expected);
    EXPECT_EQ(refs.computed, (Places{"lib/a.cpp:13", "lib/a.cpp:15"}));
    EXPECT_EQ(refs.errors, (Places{"lib/b.cpp:4: the value of sum is not one literal",
                                   "lib/b.cpp:5: no constant named r::osMissing",
                                   "lib/b.cpp:6: cannot tell the target `base + 4`"}));
}

TEST(GameCodeClosure, PendingListLinesAreAnAddressAndItsProvider) {
    const Pending p = read_pending("# header\n"
                                   "0x80000450  audio set-up   # trailing comment\n"
                                   "\n"
                                   "0x80000638\n"
                                   "80000978 music\n"
                                   "0x80000450 again\n");
    EXPECT_EQ(p.provider, (std::map<std::uint32_t, std::string>{{0x80000450, "audio set-up"}}));
    EXPECT_EQ(p.errors, (std::vector<std::string>{
                            "line 4: not \"0xXXXXXXXX what provides it\": 0x80000638",
                            "line 5: not \"0xXXXXXXXX what provides it\": 80000978 music",
                            "line 6: listed twice: 0x80000450 again",
                        }));
}

} // namespace
