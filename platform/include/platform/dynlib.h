// Dynamic libraries.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads with every symbol resolved now and kept local; on failure `error` says why.
    static DynamicLibrary open(const std::filesystem::path& path, std::string* error = nullptr);

    bool valid() const { return handle_ != nullptr; }
    explicit operator bool() const { return valid(); }

    // Null when absent (with the reason in `error`).
    void* symbol(const char* name, std::string* error = nullptr) const;

    template <typename T>
    T function(const char* name, std::string* error = nullptr) const {
        return reinterpret_cast<T>(symbol(name, error));
    }

    // Unloads; false with the reason when the system refuses.
    bool close(std::string* error = nullptr);

private:
    void* handle_ = nullptr;
};

// The file of the loaded module (the executable or a shared library) that contains `address`,
// for example a function's; empty with the reason in `error` when no module contains it.
std::filesystem::path module_file(const void* address, std::string* error = nullptr);

} // namespace platform
