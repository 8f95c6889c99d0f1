#include "testsupport/symbols.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

namespace testsupport {

std::set<std::string> DynamicSymbols(const std::string& library, Symbols which) {
    const bool defined = which == Symbols::Defined;
    std::string command = std::string("nm -D ") + (defined ? "--defined-only '" : "--undefined-only '") + library +
                          "' 2>/dev/null";
    std::set<std::string> names;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        // "[address] type name": the type is the field before the name.
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string word; in >> word;) fields.push_back(word);
        if (fields.size() < 2) continue;
        const std::string& type = fields[fields.size() - 2];
        // A lower-case type is a local symbol: nobody can bind to it.
        if (defined && !(type.size() == 1 && type[0] >= 'A' && type[0] <= 'Z')) continue;
        std::string name = fields.back().substr(0, fields.back().find('@'));
        if (!name.empty()) names.insert(name);
    }
    return names;
}

}  // namespace testsupport
