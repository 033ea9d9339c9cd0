/*
 * Presents the entries of a zip archive as a file system, using an index from entry name to
 * location that is built once when the archive is opened. Loads find their entry in that index and
 * read from the file mapping, so the mapping stays open as long as the object lives. Nothing shown
 * here changes the index after construction, which keeps the iterators valid.
 */
#include "dlr/services/file_system_zip.h"

#include "services/zip_archive.h"

namespace DLR {
namespace {

using Index = std::unordered_map<std::string, FileSystemZipEntry>;

class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    // Holds a position in the index, so it must not outlive the FileSystemZip it came from. The
    // order is that of an unordered map, not that of the archive.
    explicit FileSystemZipIterator(Index::const_iterator position) : position(position) {}

    std::string value() override { return position->first; }
    void increment() override { ++position; }
    bool equals(const FileSystemIteratorImplementation &other) const override {
        auto *zip = dynamic_cast<const FileSystemZipIterator *>(&other);
        return zip != nullptr && zip->position == position;
    }

private:
    Index::const_iterator position;
};

} // namespace

struct FileSystemZip::Implementation {
    Index index;
    FileSystemIterator endIterator;
    std::filesystem::path archivePath;
    ReadOnlyFileMapping mapping;
    std::string basePath;
    bool opened = false;
};

FileSystemZip::FileSystemZip(const std::filesystem::path &archivePath, const std::string &basePath)
    : impl(std::make_unique<Implementation>()) {
    impl->archivePath = archivePath;
    // The slash makes the prefix end at a folder boundary: "tex" becomes "tex/", which does not
    // match "texture/a.png".
    impl->basePath = basePath.empty() ? std::string() : basePath + "/";
    if (impl->mapping.open(archivePath)) {
        impl->opened = zip::buildIndex(impl->mapping.data(), impl->mapping.size(), impl->basePath, impl->index);
    }
    if (!impl->opened) {
        // A failed build can leave entries behind; clearing them makes begin equal end.
        impl->index.clear();
    }
    // Taken only once the index is final, since inserting into an unordered map can invalidate its
    // iterators.
    impl->endIterator = FileSystemIterator(std::make_shared<FileSystemZipIterator>(impl->index.cend()));
}

// Defined here because the unique_ptr needs the complete Implementation type to delete it.
FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path &archivePath,
                                                     const std::string &basePath) {
    auto fileSystem = std::make_unique<FileSystemZip>(archivePath, basePath);
    // The constructor reports failure only through opened, so it is turned into a null pointer
    // here.
    if (!fileSystem->opened()) {
        return nullptr;
    }
    return fileSystem;
}

bool FileSystemZip::opened() const { return impl->opened; }

FileSystemIterator FileSystemZip::begin() {
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(impl->index.cbegin()));
}

FileSystemIterator FileSystemZip::end() { return impl->endIterator; }

bool FileSystemZip::load(const std::string &path, uint8_t *destination, size_t destinationSize) const {
    auto it = impl->index.find(path);
    if (it == impl->index.end()) {
        return false;
    }
    return zip::loadEntry(impl->mapping.data(), impl->mapping.size(), it->second, destination, destinationSize);
}

uint64_t FileSystemZip::getSize(const std::string &path) const {
    auto it = impl->index.find(path);
    // 0 stands for a missing entry as well as an empty one; exists tells them apart.
    return it == impl->index.end() ? 0 : it->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string &path) const { return impl->index.contains(path); }

// Paths are left as they are, so lookups need the exact spelling of the index key, including case
// and separators.
std::string FileSystemZip::makeCanonical(const std::string &path) const { return path; }

} // namespace DLR
