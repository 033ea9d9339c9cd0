// Mods for the menu tests: a data folder of its own with a mods folder, and mod zips written by
// Python's zipfile with PNG thumbnails drawn by PIL (Debian's /usr/bin/python3, python3-pil).
#pragma once

#include <kravel/files.h>
#include <kravel/mods/mods.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kravelui::test {

struct FixtureMod {
    std::string file;          // file name in the folder
    std::string id;
    std::string name;
    std::string version = "1.0.0";
    std::string extra;         // more manifest members, spliced in
    int thumb_rgb = -1;        // 0xRRGGBB of an 8x8 "thumb.png", or none
    std::vector<std::pair<std::string, std::string>> files;  // more entries
    std::string game = "test.game";
};

inline std::string mod_manifest(const FixtureMod& m) {
    std::string j = "{\"game_id\": \"" + m.game + "\", \"id\": \"" + m.id + "\", \"display_name\": \"" + m.name +
                    "\", \"version\": \"" + m.version + "\", \"authors\": [\"A\"], \"minimum_kravel_version\": \"0.1.0\"";
    if (!m.extra.empty()) j += ", " + m.extra;
    return j + "}";
}

inline std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Writes the mods as zips into the folder, in one run of python.
inline void write_mod_zips(const std::filesystem::path& folder, const std::vector<FixtureMod>& mods) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / ".make_zips.py";
    {
        std::ofstream py(script);
        py << "import io, zipfile\nfrom PIL import Image\n";
        py << "def h(s):\n    return bytes.fromhex(s).decode()\n";
        for (const FixtureMod& m : mods) {
            py << "z = zipfile.ZipFile(h('" << hex((folder / m.file).string()) << "'), 'w', zipfile.ZIP_DEFLATED)\n";
            py << "z.writestr('mod.json', h('" << hex(mod_manifest(m)) << "'))\n";
            if (m.thumb_rgb >= 0) {
                py << "b = io.BytesIO()\nImage.new('RGB', (8, 8), (" << ((m.thumb_rgb >> 16) & 255) << ", "
                   << ((m.thumb_rgb >> 8) & 255) << ", " << (m.thumb_rgb & 255) << ")).save(b, 'PNG')\n";
                py << "z.writestr('thumb.png', b.getvalue())\n";
            }
            for (const auto& [name, data] : m.files)
                py << "z.writestr(h('" << hex(name) << "'), bytes.fromhex('" << hex(data) << "'))\n";
            py << "z.close()\n";
        }
    }
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::filesystem::remove(script);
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
