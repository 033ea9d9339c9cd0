// Mod zips as a user gets them: written by Python's zipfile (deflated) with an 8x8 PNG
// thumbnail drawn by PIL (Debian's /usr/bin/python3 with python3-pil).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kravel_test {

struct FixtureMod {
    std::string file;          // file name in the folder
    std::string id;
    std::string name;
    std::string version = "1.0.0";
    std::string extra{};       // more manifest members, spliced in
    int thumb_rgb = -1;        // 0xRRGGBB of an 8x8 "thumb.png", or none
    std::vector<std::pair<std::string, std::string>> files{};  // more entries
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

// Writes the mods as zips into the folder, in one run of python; false when python failed.
inline bool write_mod_zips(const std::filesystem::path& folder, const std::vector<FixtureMod>& mods) {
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
    const int status = std::system(cmd.c_str());
    std::filesystem::remove(script);
    return status == 0;
}

} // namespace kravel_test
