// A pack held in memory, enumerated in insertion order; paths are looked up byte for byte and
// are their own canonical form, as in a zip pack.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dlr/services/file_system.h"

namespace dlr_test {

// Keeps each file as a pair of path and bytes in one vector and answers lookups by scanning it, so
// load, getSize and exists all rest on find(). Iterators hold a raw pointer to the pack plus a
// position, which means the pack must outlive them.
class MemoryFileSystem : public DLR::FileSystem {
public:
    MemoryFileSystem() = default;
    explicit MemoryFileSystem(std::vector<std::string> paths) {
        // A path given alone gets a single byte of content, enough for the file to exist with size
        // 1.
        for (std::string &path : paths) {
            add(std::move(path), {1});
        }
    }

    // Equal paths are not merged: enumeration shows both, while find() returns the first.
    void add(std::string path, std::vector<uint8_t> bytes) { files.emplace_back(std::move(path), std::move(bytes)); }

    DLR::FileSystemIterator begin() override { return DLR::FileSystemIterator(std::make_shared<Iterator>(this, 0)); }
    DLR::FileSystemIterator end() override {
        return DLR::FileSystemIterator(std::make_shared<Iterator>(this, files.size()));
    }
    bool load(const std::string &path, uint8_t *destination, size_t destinationSize) const override {
        const auto *file = find(path);
        // The caller must pass the exact size, as from getSize(); on a mismatch the destination
        // stays untouched.
        if ((file == nullptr) || (file->size() != destinationSize)) {
            return false;
        }
        std::memcpy(destination, file->data(), destinationSize);
        return true;
    }
    uint64_t getSize(const std::string &path) const override {
        const auto *file = find(path);
        // An empty file gives 0 as well; exists() tells it from a missing one.
        return file == nullptr ? 0 : file->size();
    }
    bool exists(const std::string &path) const override { return find(path) != nullptr; }
    std::string makeCanonical(const std::string &path) const override { return path; }

private:
    struct Iterator : DLR::FileSystemIteratorImplementation {
        Iterator(MemoryFileSystem *owner, size_t index) : owner(owner), index(index) {}
        std::string value() override { return owner->files[index].first; }
        void increment() override { index++; }
        bool equals(const DLR::FileSystemIteratorImplementation &other) const override {
            const auto *iterator = dynamic_cast<const Iterator *>(&other);
            // Positions alone are compared, so both iterators must come from the same pack.
            return (iterator != nullptr) && (iterator->index == index);
        }
        MemoryFileSystem *owner;
        size_t index;
    };

    const std::vector<uint8_t> *find(const std::string &path) const {
        for (const auto &[name, bytes] : files) {
            if (name == path) {
                return &bytes;
            }
        }
        return nullptr;
    }

    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

} // namespace dlr_test
