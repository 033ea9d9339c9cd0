#include <gtest/gtest.h>

#include "kravel/mods/errors.h"

using namespace kravel::mods;

TEST(ModErrors, MessagesAreExact) {
    struct Case { int value; const char* text; };
    const Case open_cases[] = {
        {0, "Good"},
        {3, "Error reading mod file(s)"},
        {6, "Failed to parse mod's mod.json"},
        {13, "Invalid minimum kravel version string in mod.json"},
        {20, "Duplicate enum strings found in mod.json (enum strings are case insensitive)"},
        {22, "Unknown mod opening error: 22"},
        {-4, "Unknown mod opening error: -4"},
    };
    for (const Case& c : open_cases) {
        EXPECT_EQ(describe_mod_open_error(static_cast<ModOpenError>(c.value)), c.text) << c.value;
    }
    EXPECT_EQ(describe_mod_load_error(ModLoadError::RequiresNewerVersion),
              "Mod requires a newer version of this project");
    EXPECT_EQ(describe_mod_load_error(ModLoadError::InvalidRomPatch), "Invalid ROM patch");
    EXPECT_EQ(describe_mod_load_error(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
    EXPECT_EQ(describe_mod_load_error(static_cast<ModLoadError>(-1)), "Unknown mod loading error -1");
    EXPECT_EQ(describe_code_mod_load_error(CodeModLoadError::BaseFunctionPatched),
              "Attempted to replace a function that's been patched by the base kravel");
    EXPECT_EQ(describe_code_mod_load_error(CodeModLoadError::LibraryApiVersionUnsupported),
              "Mod DLL has an unsupported API version");
}

TEST(ModErrors, InvalidModIdHasItsOwnMessage) {
    EXPECT_EQ(static_cast<int>(ModOpenError::InvalidModId), 21);
    EXPECT_EQ(describe_mod_open_error(ModOpenError::InvalidModId),
              "Invalid mod id in mod.json (it must be usable as a file name)");
}
