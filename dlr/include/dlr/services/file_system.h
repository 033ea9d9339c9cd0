// The file-system interface of texture packs: a pack's regular files as paths relative to its
// root, their sizes and contents. Paths are UTF-8. load, getSize and exists may be called from
// several threads at once; an iterator belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace DLR {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path relative to the root.
    virtual std::string value() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation &other) const = 0;
};

// A handle on a shared iteration state: copies advance together.
class FileSystemIterator {
public:
    FileSystemIterator() = default;
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation)
        : impl(std::move(implementation)) {}

    std::string operator*() const { return impl->value(); }
    FileSystemIterator &operator++() {
        impl->increment();
        return *this;
    }
    bool operator==(const FileSystemIterator &other) const {
        return impl == other.impl || (impl && other.impl && impl->equals(*other.impl));
    }

    const std::shared_ptr<FileSystemIteratorImplementation> &implementation() const { return impl; }

private:
    std::shared_ptr<FileSystemIteratorImplementation> impl;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() = 0;
    virtual FileSystemIterator end() = 0;
    // Reads the whole file into `destination`; false when it is absent, larger than the buffer
    // or cannot be read completely.
    virtual bool load(const std::string &path, uint8_t *destination, size_t destinationSize) const = 0;
    // The file's size in bytes; 0 when it is absent.
    virtual uint64_t getSize(const std::string &path) const = 0;
    virtual bool exists(const std::string &path) const = 0;
    // The path in the form lookups use.
    virtual std::string makeCanonical(const std::string &path) const = 0;
};

} // namespace DLR
