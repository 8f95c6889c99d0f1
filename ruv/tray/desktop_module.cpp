/*
 * Turns the desktop module into a front end: checks for a display, maps the module, looks up its
 * entry and calls it.
 */
#include "ruv/tray/desktop_module.h"

#include <type_traits>

#include "platform/library.h"
#include "platform/session.h"

std::unique_ptr<FrontEnd> LoadDesktopFrontEnd(int& argc, char** argv, std::string& problem) {
    problem.clear();
    if (!platform::HasDisplay()) return nullptr;
    platform::Library module = platform::LoadLibrary(kDesktopModule);
    auto entry = reinterpret_cast<std::add_pointer_t<decltype(RuvDesktopFrontEnd)>>(module.symbol(kDesktopEntry));
    // Nothing is checked between load and lookup, so either failure ends here.
    if (entry == nullptr) {
        problem = platform::LoadError();
        if (problem.empty()) problem = std::string(kDesktopModule) + " cannot be loaded";
        return nullptr;
    }
    // Never destroyed, so never unloaded (see the header).
    static auto* kept = new platform::Library(std::move(module));
    (void)kept;
    // The entry may itself return null; `problem` then stays empty.
    return std::unique_ptr<FrontEnd>(entry(&argc, argv));
}
