/*
 * Presents a folder on disk as a file system whose files are listed and read by paths relative to
 * that folder. Listing walks the tree recursively and yields only regular files that resolve to a
 * place inside the folder. Reading, size and existence queries pass through one containment check
 * before they touch the disk, and they report failure by their return value when it refuses a
 * path.
 */
#include "dlr/services/file_system_directory.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "mods/path_safety.h"

namespace DLR {
namespace {

namespace fs = std::filesystem;

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    // The end iterator.
    FileSystemDirectoryIterator() = default;

    // Throws if the folder cannot be opened. The base is made canonical because relativePath and
    // leadsOut compare paths as text, which works only if both sides have their links resolved.
    explicit FileSystemDirectoryIterator(const fs::path &base)
        : iterator(base, fs::directory_options::skip_permission_denied), baseDirectory(fs::weakly_canonical(base)),
          base(base) {
        skipToFile();
    }

    // Computed on first use and kept until increment, since resolving a path goes to the disk.
    // Links are resolved, so a link a.png to b.png in the same folder is listed as "b.png".
    std::string value() override {
        if (!cacheValid) {
            cache = relativePath().string();
            cacheValid = true;
        }
        return cache;
    }

    void increment() override {
        cacheValid = false;
        iterator.increment(error);
        throwIfFailed("recursive_directory_iterator::operator++");
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation &other) const override {
        auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
        return directory != nullptr && directory->iterator == iterator;
    }

private:
    fs::path relativePath() const { return fs::weakly_canonical(iterator->path()).lexically_relative(baseDirectory); }

    // For the base /packs/a, a link to /packs/b/x.png gives "../b/x.png", whose first part shows
    // that it leaves the folder. An empty result means that no relative path exists.
    bool leadsOut(std::error_code &status) const {
        const fs::path relative = fs::weakly_canonical(iterator->path(), status).lexically_relative(baseDirectory);
        return status || relative.empty() || *relative.begin() == "..";
    }

    // An entry whose status cannot be read (a link loop, say) is passed over with a message
    // that names it; the rest of the folder is still listed.
    void skipToFile() {
        while (iterator != fs::recursive_directory_iterator()) {
            std::error_code status;
            const bool regular = iterator->is_regular_file(status);
            // leadsOut can set status as well, so the test below also reports its errors. An entry
            // that merely leads out leaves status clear and is passed over without a message.
            if (!status && regular && !leadsOut(status)) {
                return;
            }
            // A link whose target is missing names nothing to read: it is passed over quietly.
            if (status && (status != std::errc::no_such_file_or_directory)) {
                std::fprintf(stderr, "Texture pack %s: passing over %s, which cannot be read (%s).\n",
                             baseDirectory.string().c_str(), iterator->path().lexically_relative(base).string().c_str(),
                             status.message().c_str());
            }
            iterator.increment(error);
            throwIfFailed("recursive_directory_iterator::operator++");
        }
    }

    void throwIfFailed(const char *operation) {
        if (error) {
            // The end iterator must not be dereferenced, so the exception then carries an empty
            // path.
            throw fs::filesystem_error(operation, iterator == fs::recursive_directory_iterator() ? fs::path() : iterator->path(),
                                       error);
        }
    }

    fs::recursive_directory_iterator iterator;
    fs::path baseDirectory;
    fs::path base;  // as given, for messages
    std::error_code error;
    std::string cache;
    bool cacheValid = false;
};

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path &baseDirectory)
    : baseDirectory(baseDirectory), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {}

FileSystemIterator FileSystemDirectory::begin() {
    return FileSystemIterator(std::make_shared<FileSystemDirectoryIterator>(baseDirectory));
}

FileSystemIterator FileSystemDirectory::end() { return endIterator; }

std::optional<fs::path> FileSystemDirectory::containedPath(const std::string &path) const {
    const fs::path relative(path);
    // The name is tested before joining, because joining an absolute path would replace the base
    // altogether. The second check takes the joined path and the base together.
    if (!kravel::mods::is_contained_relative_name(relative)) {
        return std::nullopt;
    }
    fs::path full = baseDirectory / relative;
    if (!kravel::mods::resolves_inside(baseDirectory, full)) {
        return std::nullopt;
    }
    return full;
}

bool FileSystemDirectory::load(const std::string &path, uint8_t *destination, size_t destinationSize) const {
    const auto full = containedPath(path);
    if (!full) {
        return false;
    }
    std::ifstream stream(*full, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    stream.read(reinterpret_cast<char *>(destination), std::streamsize(destinationSize));
    // A file shorter than destinationSize fails, though its bytes are already in the buffer: 8
    // bytes read for a size of 10 give false. A longer file succeeds with its first bytes only, so
    // callers get the size from getSize.
    return !stream.bad() && size_t(stream.gcount()) == destinationSize;
}

uint64_t FileSystemDirectory::getSize(const std::string &path) const {
    const auto full = containedPath(path);
    if (!full) {
        return 0;
    }
    std::error_code error;
    const uintmax_t size = fs::file_size(*full, error);
    // 0 stands for a refused path, an error and an empty file alike; exists tells them apart.
    return error ? 0 : uint64_t(size);
}

bool FileSystemDirectory::exists(const std::string &path) const {
    // Joining an empty path would name the base folder itself, which exists.
    if (path.empty()) {
        return false;
    }
    const auto full = containedPath(path);
    return full && fs::exists(*full);
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    std::error_code error;
    // Resolves links and dots against the base, so "a/../b.png" becomes "b.png" if a is a plain
    // folder. The path need not exist, and one outside the base comes back with a leading "..".
    const fs::path canonical = fs::weakly_canonical(baseDirectory / fs::path(path), error);
    if (error) {
        return {};
    }
    const fs::path base = fs::weakly_canonical(baseDirectory, error);
    if (error) {
        return {};
    }
    return canonical.lexically_relative(base).string();
}

} // namespace DLR
