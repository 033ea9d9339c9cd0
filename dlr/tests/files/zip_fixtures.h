// The zip fixtures of make_fixtures.py, made once per test program in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"
#include "platform/shell.h"

namespace dlr_test {

// Supplies tests with whole-file byte helpers and a shared folder of generated zip archives. The
// first ZipFixtures::get() runs a Python script that fills a temporary folder, then parses its
// manifest; later calls reuse both. A file that can't be opened reads as an empty vector.
inline std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class ZipFixtures {
public:
    static ZipFixtures &get() {
        // A function-local static is built once, even with several threads calling.
        static ZipFixtures fixtures;
        return fixtures;
    }

    const std::filesystem::path &folder() const { return dir.path(); }
    const nlohmann::json &manifest() const { return json; }
    std::filesystem::path archive(const std::string &name) const { return dir.path() / name; }

private:
    ZipFixtures() : dir("dlr_zip_fixtures") {
        const std::string script = std::string(KRAVEL_TEST_SOURCE_DIR) + "/fixtures/zip/make_fixtures.py";
        const int rc = platform::run_program({"python3", script, dir.path().string()});
        if (rc != 0) {
            ADD_FAILURE() << "make_fixtures.py failed with status " << rc;
            // After a script failure the manifest is an empty object rather than null, and the
            // test is marked failed without stopping.
            json = nlohmann::json::object();
            return;
        }
        std::ifstream in(dir.path() / "manifest.json");
        // parse throws on a missing or malformed manifest; the static then stays unbuilt and the
        // next get() tries again.
        json = nlohmann::json::parse(in);
    }

    kravel_test::TempFolder dir;
    nlohmann::json json;
};

} // namespace dlr_test
