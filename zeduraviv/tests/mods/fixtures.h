// Test fixtures for mods: temporary folders and zip archives made by python's zipfile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace modtest {

enum class Method { Stored, Deflated, Bzip2 };

struct ZipEntry {
    std::string name;
    std::string data;
    Method method = Method::Deflated;
    std::size_t zeros = 0; // when not 0, the entry holds this many zero bytes instead of data
};

// Writes a zip archive through python3's zipfile module.
void make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);
// Several archives in one run of python.
void make_zips(const std::vector<std::pair<std::filesystem::path, std::vector<ZipEntry>>>& archives);

// Runs a python3 program (for archives that zipfile cannot write as they are).
void run_python(const std::string& program);

// Writes a zip archive whose entries are encrypted, through the zip tool.
void make_encrypted_zip(const std::filesystem::path& path, const std::string& name, const std::string& data);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// A fresh, empty folder for one test, removed when the object goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// A minimal valid "mod.json" with the given id; extra is spliced in as more members.
std::string manifest(const std::string& id, const std::string& extra = "",
                     const std::string& game_id = "test.game");

// The sorted list of file names below a folder (relative, "/" separated).
std::vector<std::string> list_tree(const std::filesystem::path& root);

} // namespace modtest
