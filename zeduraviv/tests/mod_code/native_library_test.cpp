// Code handles over native libraries and the libraries listed under "native_libraries", on
// libraries the tests build.
#include <gtest/gtest.h>

#include "kravel/mods/code_handle.h"
#include "kravel/mods/registry.h"
#include "kravel_test/temp_folder.h"
#include "mod_code_support.h"

namespace {

using namespace kravel::mods;
using N64Kravel::CodeContext;

// The context an offline-translated library of native_mod.c was made from: functions
// "mod_a", "", "mod_c", "" (exported as mod_func_1 and mod_func_3), two imports, two
// sections, and calls to base-game functions, imports and events.
CodeContext offline_context() {
    CodeContext c;
    c.sections.resize(2);
    for (const char* name : {"mod_a", "", "mod_c", ""}) c.functions.emplace_back().name = name;
    c.add_dependency("dep");
    c.add_import("first", 0);
    c.add_import("second", 0);
    c.add_event("mine");
    c.sections[0].relocs = {
        modcode::call_reloc(0x80000000, 0, 0x20),                             // slot 0
        modcode::call_reloc(0x80000004, N64Kravel::import_section_index, 0, 1),  // no slot
        modcode::call_reloc(0x80000008, N64Kravel::event_section_index, 0, 0),   // no slot
    };
    N64Kravel::Reloc half = modcode::call_reloc(0x8000000C, 0, 0x40);
    half.type = N64Kravel::RelocType::R_MIPS_HI16;  // not a call: no slot
    c.sections[0].relocs.push_back(half);
    c.sections[1].relocs = {modcode::call_reloc(0x80001000, 0, 0x40)};  // slot 1
    return c;
}

std::vector<std::string> event_log;
void record_event(uint8_t*, kravel_context* ctx, uint32_t index) {
    event_log.push_back(std::to_string(index) + " v0=" + std::to_string(ctx->r2));
}
void imported(uint8_t*, kravel_context* ctx) { ctx->r2 += 1; }
int32_t game_sections[3] = {int32_t(0x80000400u), 0, 0};

ModRuntimeBindings bindings() {
    ModRuntimeBindings b = make_runtime_bindings(40);
    b.trigger_event = record_event;
    b.reference_section_addresses = game_sections;
    return b;
}

class NativeLibraries : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new kravel_test::TempFolder("kravel_native_mods");
        const auto& dir = folder->path();
        std::filesystem::create_directories(dir / "mods" / "a_mod");
        modcode::build_library(dir / "offline.so", {"CODE_EXPORTS"});
        modcode::build_library(dir / "no_do_break.so", {"CODE_EXPORTS", "OMIT_DO_BREAK"});
        modcode::build_library(dir / "no_mod_func_3.so", {"CODE_EXPORTS", "OMIT_MOD_FUNC_3"});
        modcode::build_library(dir / "unversioned.so", {"CODE_EXPORTS", "NO_API_VERSION"});
        modcode::build_library(dir / "version_2.so", {"CODE_EXPORTS", "API_VERSION=2"});
        modcode::build_library(dir / "mods" / "natives.so", {"NATIVE_EXPORTS"});
        modcode::build_library(dir / "mods" / "others.so", {"CODE_EXPORTS"});
        modcode::build_library(dir / "mods" / "natives_v2.so", {"NATIVE_EXPORTS", "API_VERSION=2"});
        modcode::build_library(dir / "mods" / "natives_unversioned.so", {"NATIVE_EXPORTS", "NO_API_VERSION"});
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static std::filesystem::path path(const std::string& name) { return folder->path() / name; }

    // The library's own view of one of its variables.
    template <typename T>
    static T* variable(const platform::DynamicLibrary& library, const char* name) {
        return static_cast<T*>(library.symbol(name));
    }

    static kravel_test::TempFolder* folder;
    modcode::BaseGame game;
};
kravel_test::TempFolder* NativeLibraries::folder = nullptr;

TEST_F(NativeLibraries, OfflineLibraryIsBoundThroughItsExports) {
    const CodeContext context = offline_context();
    DynamicLibraryCodeHandle handle(path("offline.so"), context, bindings());
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    const platform::DynamicLibrary same = platform::DynamicLibrary::open(path("offline.so"));
    ASSERT_TRUE(same.valid());

    // The runtime's entry points are written into the library.
    EXPECT_EQ(*variable<uint32_t>(same, "base_event_index"), 40u);
    EXPECT_EQ(handle.get_base_event_index(), 40u);
    EXPECT_EQ(*variable<void*>(same, "get_function"), reinterpret_cast<void*>(::get_function));
    EXPECT_EQ(*variable<void*>(same, "do_break"), reinterpret_cast<void*>(::do_break));
    EXPECT_EQ(*variable<void*>(same, "switch_error"), reinterpret_cast<void*>(::switch_error));
    EXPECT_EQ(*variable<void*>(same, "cop0_status_read"), reinterpret_cast<void*>(::cop0_status_read));
    EXPECT_EQ(*variable<int32_t*>(same, "reference_section_addresses"), game_sections);

    // Functions by name, unnamed ones as "mod_func_<index>".
    EXPECT_EQ(std::get<kravel_func>(handle.get_function_handle(3)), same.function<kravel_func>("mod_func_3"));
    EXPECT_EQ(std::get<kravel_func>(handle.get_function_handle(0)), same.function<kravel_func>("mod_a"));

    // Reference calls take a slot each, in section and relocation order; imports, events and
    // other relocations take none.
    std::string error;
    ASSERT_EQ(handle.populate_reference_symbols(context, error), CodeModLoadError::Good);
    auto* slots = variable<kravel_func>(same, "reference_symbol_funcs");
    EXPECT_EQ(slots[0], kravel::overlays::get_section_function(0, 0x20));
    EXPECT_EQ(slots[1], kravel::overlays::get_section_function(0, 0x40));
    EXPECT_EQ(slots[2], nullptr);

    handle.set_imported_function(1, imported);
    handle.set_local_section_address(1, int32_t(0x80400000u));
    kravel_context ctx;
    kravel::init_context(ctx);
    std::get<kravel_func>(handle.get_function_handle(0))(nullptr, &ctx);  // import 1, then slot 1
    EXPECT_EQ(ctx.r2, 201u);
    std::get<kravel_func>(handle.get_function_handle(1))(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, kravel::sext32(0x80400000u));
    event_log.clear();
    std::get<kravel_func>(handle.get_function_handle(2))(nullptr, &ctx);
    EXPECT_EQ(event_log, (std::vector<std::string>{"41 v0=" + std::to_string(ctx.r2)}));

    // A base-game function that does not exist.
    CodeContext missing = offline_context();
    missing.sections[1].relocs.push_back(modcode::call_reloc(0x80001004, 0x12, 0x1A0));
    error.clear();
    EXPECT_EQ(handle.populate_reference_symbols(missing, error), CodeModLoadError::MissingReferenceSymbol);
    EXPECT_EQ(error, "section: 12 func offset: 0x1a0");
}

TEST_F(NativeLibraries, MissingExportsLeaveTheLibraryUnbound) {
    struct Case {
        const char* file;
        const char* missing;
    };
    for (const Case c : {Case{"no_do_break.so", "do_break"}, Case{"no_mod_func_3.so", "mod_func_3"}}) {
        SCOPED_TRACE(c.missing);
        DynamicLibraryCodeHandle handle(path(c.file), offline_context(), bindings());
        EXPECT_FALSE(handle.good());
        const platform::DynamicLibrary same = platform::DynamicLibrary::open(path(c.file));
        EXPECT_EQ(*variable<uint32_t>(same, "base_event_index"), 0xDEADBEEFu);
        EXPECT_EQ(*variable<void*>(same, "get_function"), nullptr);
        EXPECT_EQ(*variable<int32_t*>(same, "reference_section_addresses"), nullptr);
    }
    DynamicLibraryCodeHandle absent(path("absent.so"), offline_context(), bindings());
    EXPECT_FALSE(absent.good());
}

TEST(OfflineMods, TheLibraryLiesBesideTheModFile) {
    std::filesystem::path library;
    ASSERT_TRUE(offline_library_path("/data/mods/racer.offline.kvx", library));
    EXPECT_EQ(library, "/data/mods/racer.offline.so");
    ASSERT_TRUE(offline_library_path(".offline.kvx", library));
    EXPECT_EQ(library, ".offline.so");
    for (const char* other : {"/data/mods/racer.kvx", "/data/mods/racer.OFFLINE.kvx", "/data/mods/racer.offline.KVX",
                              "offline.kvx", "/data/mods/racer.offline.kvx/"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(offline_library_path(other, library));
    }
}

TEST_F(NativeLibraries, ApiVersionRules) {
    std::string param = "unchanged";
    EXPECT_EQ(check_mod_library_api_version(1, param), CodeModLoadError::Good);
    EXPECT_EQ(check_mod_library_api_version(-1, param), CodeModLoadError::LibraryApiVersionMissing);
    EXPECT_EQ(param, "unchanged");
    EXPECT_EQ(check_mod_library_api_version(2, param), CodeModLoadError::LibraryApiVersionUnsupported);
    EXPECT_EQ(param, "2");
    EXPECT_EQ(check_mod_library_api_version(-2, param), CodeModLoadError::LibraryApiVersionUnsupported);
    EXPECT_EQ(param, "4294967294");

    // A library without the export binds, and reports the version it lacks.
    DynamicLibraryCodeHandle unversioned(path("unversioned.so"), offline_context(), bindings());
    EXPECT_TRUE(unversioned.good());
    EXPECT_EQ(unversioned.get_api_version(), -1);
    DynamicLibraryCodeHandle two(path("version_2.so"), offline_context(), bindings());
    EXPECT_TRUE(two.good());
    EXPECT_EQ(two.get_api_version(), 2);
}

TEST_F(NativeLibraries, ListedLibrariesLoadBesideTheModAndResolveTheirExports) {
    ModEntry mod;
    mod.manifest.mod_root_path = folder->path() / "mods" / "a_mod";
    std::string error;
    auto load = [&](const std::string& name, std::vector<std::string> exports) {
        error.clear();
        return load_native_libraries(mod, NativeLibraryManifest{name, std::move(exports)}, error);
    };

    ASSERT_EQ(load("natives", {"native_add", "native_twice"}), CodeModLoadError::Good);
    EXPECT_EQ(mod.native_libraries.size(), 1u);
    ASSERT_EQ(mod.native_exports.size(), 2u);
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r4 = 20;
    ctx.r5 = 22;
    reinterpret_cast<kravel_func>(mod.native_exports.at("native_add"))(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 42u);

    // A second library adds its exports; a name exported twice is refused.
    EXPECT_EQ(load("others", {"mod_c"}), CodeModLoadError::Good);
    EXPECT_EQ(mod.native_exports.size(), 3u);
    EXPECT_EQ(load("others", {"mod_a", "mod_c"}), CodeModLoadError::DuplicateExports);
    EXPECT_EQ(error, "mod_c");
    EXPECT_EQ(load("natives", {"native_add", "native_add"}), CodeModLoadError::DuplicateExports);
    EXPECT_EQ(error, "native_add");

    EXPECT_EQ(load("natives", {"not_there"}), CodeModLoadError::NativeExportNotFound);
    EXPECT_EQ(error, "natives:not_there");
    const size_t libraries = mod.native_libraries.size();
    EXPECT_EQ(load("absent", {}), CodeModLoadError::LibraryLoadFailed);
    EXPECT_EQ(error, "absent.so");
    EXPECT_EQ(mod.native_libraries.size(), libraries + 1);  // kept, as loaded
    EXPECT_EQ(load("natives_v2", {}), CodeModLoadError::LibraryApiVersionUnsupported);
    EXPECT_EQ(error, "natives_v2.so:2");
    EXPECT_EQ(load("natives_unversioned", {}), CodeModLoadError::LibraryApiVersionMissing);
    EXPECT_EQ(error, "natives_unversioned.so");

    // Names that would reach outside the mods folder load nothing.
    modcode::build_library(folder->path() / "outside.so", {"NATIVE_EXPORTS"});
    for (const std::string& name :
         std::vector<std::string>{"../outside", (folder->path() / "outside").string(), "a_mod/../../outside"}) {
        SCOPED_TRACE(name);
        const size_t before = mod.native_libraries.size();
        EXPECT_EQ(load(name, {"native_add"}), CodeModLoadError::LibraryLoadFailed);
        EXPECT_EQ(error, name + ".so");
        EXPECT_EQ(mod.native_libraries.size(), before);
    }
}

// A code handle that hands out one function and a base event index.
class FakeHandle final : public ModCodeHandle {
public:
    bool good() override { return true; }
    int32_t get_api_version() override { return 1; }
    void set_imported_function(size_t, const ModFunctionRef&) override {}
    CodeModLoadError populate_reference_symbols(const CodeContext&, std::string&) override { return {}; }
    uint32_t get_base_event_index() override { return 10; }
    void set_local_section_address(size_t, int32_t) override {}
    ModFunctionRef get_function_handle(size_t index) override {
        return index == 1 ? kravel_func(imported) : kravel_func(nullptr);
    }
};

TEST_F(NativeLibraries, EntryLookupsPreferTheModsOwnCode) {
    ModEntry mod;
    mod.manifest.mod_root_path = folder->path() / "mods" / "a_mod";
    std::string error;
    ASSERT_EQ(load_native_libraries(mod, {"natives", {"native_add", "native_twice"}}, error), CodeModLoadError::Good);
    mod.code_handle = std::make_unique<FakeHandle>();
    mod.exported_functions = {{"native_add", 1}};
    mod.event_indices = {{"started", 2}};

    ModFunctionRef found;
    ASSERT_TRUE(mod.find_exported_function("native_add", found));
    EXPECT_EQ(std::get<kravel_func>(found), kravel_func(imported));
    ASSERT_TRUE(mod.find_exported_function("native_twice", found));
    EXPECT_EQ(reinterpret_cast<void*>(std::get<kravel_func>(found)), mod.native_exports.at("native_twice"));
    EXPECT_FALSE(mod.find_exported_function("nothing", found));

    size_t event = 0;
    ASSERT_TRUE(mod.find_event_index("started", event));
    EXPECT_EQ(event, 12u);
    EXPECT_FALSE(mod.find_event_index("other", event));

    // Moving an entry moves what it owns.
    ModEntry moved = std::move(mod);
    EXPECT_EQ(moved.native_libraries.size(), 1u);
    EXPECT_TRUE(moved.code_handle && moved.code_context);
}

} // namespace
