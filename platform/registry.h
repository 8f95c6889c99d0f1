// The per-user registry, kept as a REGEDIT4 text file that a person can read
// and edit:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Wem\ruv]
//   "bDebug"=dword:00000001
//   "tLangPack"="ruvjpn.dll"
//
// A value's data is what the registry would hold: a number as 4 bytes,
// little-endian; a text as UTF-16 (little-endian) with its terminator. The
// file itself is UTF-8. Key and value names match without regard to case.
// A missing file is a key that cannot be opened; a line that cannot be
// parsed is a value that is not there (and never a reason to rewrite the
// file). Writes replace the file atomically, mode 0600.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd.h"

namespace platform {

enum class RegType { Dword, String };

struct RegValue {
    RegType type = RegType::Dword;
    std::vector<std::uint8_t> data;
};

RegValue DwordValue(std::uint32_t value);
RegValue StringValue(std::u16string_view text);
// The text of a value's data, up to its terminator (or its end).
std::u16string TextOf(const RegValue& value);

// One value line: "name"=dword:XXXXXXXX or "name"="text" (with \\ \" \n \r
// escapes). False when the line is no such line.
bool ParseValueLine(std::string_view line, std::string* name, RegValue* value);
std::string FormatValueLine(std::string_view name, const RegValue& value);

// A key opened for querying its values.
class RegistryKey {
public:
    // Reads the values of section [keyPath] from `file`. False when the file
    // cannot be read.
    bool Open(const std::string& file, std::string_view keyPath);

    // Copies the data of value `name` into `buffer` when it holds at most
    // `room` bytes; *size tells how many. False when the value is missing or
    // its data is longer. The value's type is not looked at.
    bool Query(std::string_view name, void* buffer, std::size_t room, std::size_t* size) const;

    // The value `name` when the file holds it as a number (dword:); none for
    // a text or a missing value.
    std::optional<std::uint32_t> QueryDword(std::string_view name) const;

    // The value `name` as the file holds it, type and all; nullptr when it
    // is missing.
    const RegValue* Find(std::string_view name) const;

    // Every value of the section, in the file's order.
    const std::vector<std::pair<std::string, RegValue>>& values() const { return values_; }

    // Every section the file names, the key's own included, as written
    // between its brackets and in the file's order: a caller can tell a
    // misspelt key from its own.
    const std::vector<std::string>& sections() const { return sections_; }

private:
    std::vector<std::pair<std::string, RegValue>> values_;
    std::vector<std::string> sections_;
};

// A key being written: Create, the values, then Close, which puts the new
// file in place of the old one in one step. Without Close nothing changes.
class RegistryWriter {
public:
    RegistryWriter() = default;
    ~RegistryWriter();
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;

    // Creates the file's directory when needed and a temporary file beside
    // it. False when neither can be made.
    bool Create(const std::string& file, std::string_view keyPath);
    void Set(std::string_view name, const RegValue& value);
    // Starts section [keyPath] after what was set so far: the values set
    // from now on are its.
    void BeginSection(std::string_view keyPath);
    // Writes, flushes and renames the temporary file over `file`.
    bool Close();

private:
    std::string file_;
    std::string tempFile_;
    Fd fd_;
    std::string text_;
};

}  // namespace platform
