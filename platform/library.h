// Dynamic libraries, loaded the way Ruv loads its language packs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Owns one dlopen handle.
class Library {
public:
    Library() = default;
    explicit Library(void* handle) : handle_(handle) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept;
    ~Library();

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// Maps a pack name in its stored form ("ruvjpn.dll") to the file to open: a
// trailing ".dll" in any case becomes ".so"; a name without "/" lives in
// PackDir(), found from the running executable (never the working directory
// or the library search path); a name with "/" is taken as given.
std::string MapLibraryName(std::string_view name);

// Where the packs live: the installed pack directory (the library directory's
// ruv/, reached from the executable's directory) when it exists, so that an
// installed tree works wherever it is moved; otherwise the directory of the
// executable itself, as in the build tree.
std::string PackDir();

// Loads with RTLD_NOW | RTLD_LOCAL; an unloaded Library when that fails.
Library LoadLibrary(std::string_view name);

// A module of Ruv's own beside the packs, loaded at its first use and never
// unloaded (its code stays in use for the rest of the run): the address of
// `entry` in `name`, or null with `why` set to the loader's words.
void* KeptModuleEntry(std::string_view name, const char* entry, std::string* why);

// Why the last LoadLibrary or Library::symbol failed, in the loader's words
// ("" when nothing failed since the last call).
std::string LoadError();

// Directory of the running executable, without a trailing "/".
std::string ExecutableDir();

}  // namespace platform
