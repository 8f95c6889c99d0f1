// A value of the settings file as Ruv takes it, with the line that says
// why when it is not taken as written. Shared by the main key and the
// profiles, so both report alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

// Every text is stored as 520 bytes of UTF-16 with its terminator: a
// stored text longer than 259 characters is not loaded at all.
constexpr std::size_t kTextBytes = 520;

// A number: a dword: within [low, high], as stored. None when the value is
// missing (the caller keeps what it has); `fallback`, with a line saying
// why, for a text or a number out of range. The line begins with `where`
// ("" for the main key).
std::optional<std::uint32_t> CheckedNumber(const platform::RegistryKey& key, const char* name, std::uint32_t low,
                                           std::uint32_t high, std::int32_t fallback, std::string_view where = {});

// A text, up to its first terminator. None when the value is missing or its
// data is longer than the 520-byte buffer (the caller keeps what it has);
// `fallback`, with a line saying why, for a number.
std::optional<std::u16string> CheckedText(const platform::RegistryKey& key, const char* name,
                                          std::u16string_view fallback, std::string_view where = {});
