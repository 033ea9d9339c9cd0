// Mods for the menu tests: a data folder of its own with a mods folder, and the kit's mod zips.
#pragma once

#include <kravel/files.h>
#include <kravel/mods/mods.h>

#include <gtest/gtest.h>

#include "kravel_test/mod_zips.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kravelui::test {

using kravel_test::FixtureMod;

// Writes the mods as zips into the folder, in one run of python.
inline void write_mod_zips(const std::filesystem::path& folder, const std::vector<FixtureMod>& mods) {
    ASSERT_TRUE(kravel_test::write_mod_zips(folder, mods)) << "python3 could not write the zips into " << folder;
}

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A fresh data folder with "mods" and "mod_config", the registry emptied and told about the
// test game.
class ModFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("kravelui_mods_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "drop");
        kravel::set_app_folder_path(root / "data");
        kravel::mods::setup_mod_folders();
        kravel::mods::clear_mods();
        {
            std::lock_guard lock(kravel::mods::mod_lock());
            kravel::mods::get_mod_registry().add_supported_game("test.game");
        }
        mods = kravel::get_mods_folder_path();
        drop = root / "drop";
    }
    void TearDown() override {
        kravel::mods::clear_mods();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root, mods, drop;
};

} // namespace kravelui::test
