/*
 * Makes the files the mod tests work on and reads back what is left of them. Archives are
 * described as ZipEntry values, turned into a generated python script and written by running that
 * script through the shell; make_zip is make_zips with one archive. The text helpers and list_tree
 * let a test fill a folder and compare its content afterwards. TempDir gives a test a folder of
 * its own and removes it in the destructor.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace modtest {

namespace {

// Hex needs no quoting inside the generated python, so quotes, line breaks and raw zip bytes all
// pass through. The unsigned char keeps bytes from 0x80 up from indexing below the table: 0xaf
// gives digits[10] and digits[15], "af".
std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void run(const std::string& command) {
    // ASSERT_EQ marks the test as failed and returns from run only, so the caller goes on and
    // still removes its script.
    int rc = std::system(command.c_str());
    ASSERT_EQ(rc, 0) << command;
}

} // namespace

void make_zips(const std::vector<std::pair<fs::path, std::vector<ZipEntry>>>& archives) {
    if (archives.empty()) {
        return;
    }
    for (const auto& archive : archives) {
        // This has to come before the script is written, because the script lies beside the first
        // archive and zipfile does not create folders.
        fs::create_directories(archive.first.parent_path());
    }
    fs::path script = archives.front().first.string() + ".py";
    {
        // The inner scope closes the stream, so the script is fully on disk before python reads
        // it.
        std::ofstream py(script);
        py << "import zipfile\n";
        for (const auto& [path, entries] : archives) {
            py << "z = zipfile.ZipFile(bytes.fromhex('" << hex(path.string()) << "').decode(), 'w')\n";
            for (const ZipEntry& e : entries) {
                const char* m = e.method == Method::Stored     ? "zipfile.ZIP_STORED"
                                : e.method == Method::Deflated ? "zipfile.ZIP_DEFLATED"
                                                               : "zipfile.ZIP_BZIP2";
                py << "i = zipfile.ZipInfo(bytes.fromhex('" << hex(e.name) << "').decode('utf-8'))\n";
                py << "i.compress_type = " << m << "\n";
                // The zeros are made inside python: an entry of 30 MiB costs a few characters here
                // instead of some 63 million hex digits.
                if (e.zeros != 0) {
                    py << "z.writestr(i, bytes(" << e.zeros << "))\n";
                } else {
                    py << "z.writestr(i, bytes.fromhex('" << hex(e.data) << "'))\n";
                }
            }
            py << "z.close()\n";
        }
    }
    const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    run(std::string(python) + " '" + script.string() + "'");
    fs::remove(script);
}

void run_python(const std::string& program) {
    static std::atomic<int> counter{0};
    fs::path script = fs::temp_directory_path() /
                      ("kravel_mods_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".py");
    {
        std::ofstream py(script);
        py << program;
    }
    const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    run(std::string(python) + " '" + script.string() + "'");
    fs::remove(script);
}

void make_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    make_zips({{path, entries}});
}

void make_encrypted_zip(const fs::path& path, const std::string& name, const std::string& data) {
    fs::path dir = path.string() + ".src";
    fs::create_directories(dir);
    write_text(dir / name, data);
    // zip stores names as they are given, so running it inside dir makes the entry plain name. The
    // target must be absolute because cd changes what a relative path means.
    run("cd '" + dir.string() + "' && zip -q -P secret '" + fs::absolute(path).string() + "' '" + name + "'");
    fs::remove_all(dir);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that is missing or empty inserts nothing, and both read as an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "mods";
    // Names of parameterized tests contain "/", which would turn the one folder into nested ones.
    std::replace(name.begin(), name.end(), '/', '_');
    path = fs::temp_directory_path() /
           ("kravel_mods_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + name);
    fs::remove_all(path);
    fs::create_directories(path);
}

TempDir::~TempDir() {
    // The overload with an error code does not throw, which matters because an exception leaving a
    // destructor ends the program.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string manifest(const std::string& id, const std::string& extra, const std::string& game_id) {
    std::string m = "{\"game_id\": \"" + game_id + "\", \"id\": \"" + id + "\", \"display_name\": \"" + id +
                    " mod\", \"version\": \"1.0.0\", \"authors\": [\"A\"], \"minimum_kravel_version\": \"0.1.0\"";
    if (!extra.empty()) {
        // extra comes without braces or a leading comma. It may repeat a member that is already
        // there, which mod_json uses to set the version.
        m += ", " + extra;
    }
    return m + "}";
}

std::vector<std::string> list_tree(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Folders are left out, so an empty one does not show in the result. A link to a folder is
        // neither listed nor entered.
        if (!it->is_directory()) {
            out.push_back(fs::relative(it->path(), root).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace modtest
