// What a settings file holds that Ruv would otherwise pass over without a
// word: a section that is not Ruv's key, a file without the key, a value
// Ruv does not know. The file is only read, never rewritten for it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

// Every value Ruv reads from its key, in the order `ruv --help` lists them.
std::span<const std::string_view> KnownSettingsValues();

// The known value `name` most likely meant: at most two characters added,
// dropped, changed or swapped, without regard to case. Empty when none is
// that close (and for a known name itself, which needs no guess).
std::string_view NearestKnownValue(std::string_view name);

// The file's own text as a problem line shows it: control characters as
// '?', and at most 80 bytes (then "...", cut at a character boundary).
std::string ShownText(std::string_view text);

// One line per problem of `key`, read from `file` as section [keyPath], in
// the file's order: each section that is neither the key nor one of its
// subkeys ([keyPath\...], quietly left to whoever reads them), the key's
// absence when no such section explains it, and each value of the key that
// is not known. Each line names the file.
std::vector<std::string> SettingsFileProblems(const std::string& file, std::string_view keyPath,
                                              const platform::RegistryKey& key);
