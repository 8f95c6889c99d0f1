// The dynamic symbol table of a built library, as `nm -D` lists it: ELF has
// no export ordinals, so these names are the contract between deliverables.
#pragma once

#include <set>
#include <string>

namespace testsupport {

enum class Symbols { Defined, Undefined };

// The global symbols `library` (a path) defines, or the ones it takes from
// elsewhere, without their version suffix ("memcpy@GLIBC_2.14" is
// "memcpy"). Empty when nm cannot read it.
std::set<std::string> DynamicSymbols(const std::string& library, Symbols which);

}  // namespace testsupport
