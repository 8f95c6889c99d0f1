/*
 * Finds, opens and keeps shared libraries. A name passes through MapLibraryName, which places a
 * bare one in PackDir, and LoadLibrary hands the result to dlopen; the Library it returns closes
 * the handle when destroyed. Failures come back as null handles or addresses, and the reason must
 * be fetched with LoadError before another dl call replaces it.
 */
#include "platform/library.h"
#include "platform/text.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

Library& Library::operator=(Library&& other) noexcept {
    // Without this check a self-move would close the handle and then lose it.
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Library::~Library() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* Library::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string PackDir() {
    std::string dir = ExecutableDir();
#ifdef RUV_PACK_DIR_FROM_BIN
    // An installed ruv keeps its packs under lib/, not beside it in bin/.
    std::string installed = dir + "/" RUV_PACK_DIR_FROM_BIN;
    struct stat st {};
    if (::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
#endif
    return dir;
}

std::string MapLibraryName(std::string_view name) {
    std::string file(name);
    // Only the last four characters change, so "ruvjpn.DLL" becomes "ruvjpn.so".
    if (EndsWithNoCase(file, ".dll")) file.replace(file.size() - 4, 4, ".so");
    if (file.find('/') == std::string::npos) file = PackDir() + "/" + file;
    return file;
}

Library LoadLibrary(std::string_view name) {
    if (name.empty()) return Library();
    std::string file = MapLibraryName(name);
    return Library(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* KeptModuleEntry(std::string_view name, const char* entry, std::string* why) {
    Library module = LoadLibrary(name);
    void* address = module.symbol(entry);
    // A failed load also ends here: symbol returns null for a null handle without calling dlsym,
    // which leaves dlopen's message for LoadError.
    if (address == nullptr) {
        *why = LoadError();
        if (why->empty()) *why = std::string(name) + " cannot be loaded";
        return nullptr;
    }
    // Never destroyed, so never unloaded.
    static_cast<void>(new Library(std::move(module)));
    return address;
}

std::string LoadError() {
    // dlerror clears the message as it returns it, so a second call in a row gives "".
    const char* error = ::dlerror();
    return error != nullptr ? std::string(error) : std::string();
}

}  // namespace platform
