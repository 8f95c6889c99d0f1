/*
 * Turns registry values into lines of a REGEDIT4 text and back, loads one section of such a file
 * into memory, and writes a new file over an old one. Parser and formatter share one byte form for
 * the data, so they agree on byte order and terminator. Opening a key copies what it needs, and
 * later lookups work on that copy alone. A writer gathers its text in memory between Create and
 * Close: outside that span Set and BeginSection do nothing and Close returns false. The rename in
 * Close is the step that makes the new content visible.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

namespace {

// Reads a quoted text at the start of `s` and removes it from `s`.
bool TakeQuoted(std::string_view* s, std::string* out) {
    // On failure `s` stays as it was, so ParseValueLine can try the same text as a number next;
    // `out` may by then hold part of a text.
    if (s->empty() || s->front() != '"') return false;
    out->clear();
    for (std::size_t i = 1; i < s->size(); ++i) {
        char c = (*s)[i];
        if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        }
        // A backslash takes the next character with it, so an escaped quote does not end the text.
        // As the very last character it has nothing to take, and the text is then refused as
        // unclosed.
        if (c == '\\' && i + 1 < s->size()) {
            char next = (*s)[++i];
            switch (next) {
                case '\\': out->push_back('\\'); break;
                case '"': out->push_back('"'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                // A lone backslash, as a person might type in a path.
                default: out->push_back('\\'); out->push_back(next); break;
            }
            continue;
        }
        out->push_back(c);
    }
    return false;
}

// Escapes what TakeQuoted undoes. A raw line break would split the value over two lines, and the
// first would be refused as unclosed.
void PutQuoted(std::string* out, std::string_view text) {
    out->push_back('"');
    for (char c : text) {
        switch (c) {
            case '\\': out->append("\\\\"); break;
            case '"': out->append("\\\""); break;
            case '\n': out->append("\\n"); break;
            case '\r': out->append("\\r"); break;
            default: out->push_back(c);
        }
    }
    out->push_back('"');
}

std::string SectionHeader(std::string_view keyPath) { return std::string("[").append(keyPath).append("]"); }

// "/a/b/ruv.reg" gives "/a/b", "/ruv.reg" gives "/", and a bare "ruv.reg" gives ".", so the result
// is never empty.
std::string DirOf(const std::string& file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace

RegValue DwordValue(std::uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    // Low byte first, whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return v;
}

RegValue StringValue(std::u16string_view text) {
    RegValue v;
    v.type = RegType::String;
    // Low byte first again, then two zero bytes as terminator: u"A" becomes 41 00 00 00.
    for (char16_t u : text) {
        v.data.push_back(static_cast<std::uint8_t>(u & 0xFF));
        v.data.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

std::u16string TextOf(const RegValue& value) {
    std::u16string text;
    // An odd last byte is left out, and empty data gives an empty text.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// `name` may be changed even when the answer is false; `value` is set only once the whole line is
// accepted.
bool ParseValueLine(std::string_view line, std::string* name, RegValue* value) {
    line = TrimBlanks(line);
    if (!TakeQuoted(&line, name)) return false;
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '=') return false;
    line = TrimBlanks(line.substr(1));
    std::string text;
    if (TakeQuoted(&line, &text)) {
        if (!TrimBlanks(line).empty()) return false;
        *value = StringValue(Utf8ToUtf16(text));
        return true;
    }
    constexpr std::string_view kDword = "dword:";
    // The `<=` also refuses a bare "dword:" with no digit after it.
    if (line.size() <= kDword.size() || !EqualsNoCase(line.substr(0, kDword.size()), kDword)) return false;
    std::string_view digits = line.substr(kDword.size());
    if (digits.size() > 8) return false;
    std::uint32_t n = 0;
    for (char c : digits) {
        int d = HexDigitValue(static_cast<unsigned char>(c));
        if (d < 0) return false;
        // At most eight digits get here, so no bit is shifted out. "1F" gives 1, then 1 * 16 + 15
        // = 31.
        n = (n << 4) | static_cast<std::uint32_t>(d);
    }
    *value = DwordValue(n);
    return true;
}

std::string FormatValueLine(std::string_view name, const RegValue& value) {
    std::string line;
    PutQuoted(&line, name);
    line.push_back('=');
    if (value.type == RegType::String) {
        PutQuoted(&line, Utf16ToUtf8(TextOf(value)));
    } else {
        // Bytes that are not there count as zero, and those past the fourth are ignored.
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4 && i < value.data.size(); ++i) n |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
        static constexpr char kHex[] = "0123456789abcdef";
        line.append("dword:");
        for (int shift = 28; shift >= 0; shift -= 4) line.push_back(kHex[(n >> shift) & 0xF]);
    }
    return line;
}

bool RegistryKey::Open(const std::string& file, std::string_view keyPath) {
    // Cleared before the read, so a failed Open leaves an empty key, not the values of an earlier
    // file.
    values_.clear();
    sections_.clear();
    std::optional<std::string> text = ReadWholeFile(file);
    if (!text) return false;

    std::string_view rest = *text;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // an editor's byte order mark
    const std::string header = SectionHeader(keyPath);
    bool inKey = false;
    while (!rest.empty()) {
        std::string_view line = TakeTrimmedLine(&rest);
        if (!line.empty() && line.front() == '[') {
            // The whole line is compared, brackets included, so an unclosed header ends the
            // current section without opening ours. A section that appears twice adds to the same
            // values.
            inKey = EqualsNoCase(line, header);
            std::string_view name = line.substr(1);
            if (name.ends_with(']')) name.remove_suffix(1);
            sections_.emplace_back(name);
            continue;
        }
        std::string name;
        RegValue value;
        if (!inKey || !ParseValueLine(line, &name, &value)) continue;
        // A name given twice: the later line counts, as in an import.
        bool replaced = false;
        // Only the value is replaced: the entry keeps the place and spelling of its first line.
        for (auto& [have, v] : values_) {
            if (EqualsNoCase(have, name)) {
                v = std::move(value);
                replaced = true;
                break;
            }
        }
        if (!replaced) values_.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

bool RegistryKey::Query(std::string_view name, void* buffer, std::size_t room, std::size_t* size) const {
    for (const auto& [have, v] : values_) {
        if (!EqualsNoCase(have, name)) continue;
        // Checked before the copy, so on failure neither `buffer` nor `*size` is touched.
        if (v.data.size() > room) return false;
        std::memcpy(buffer, v.data.data(), v.data.size());
        *size = v.data.size();
        return true;
    }
    return false;
}

std::optional<std::uint32_t> RegistryKey::QueryDword(std::string_view name) const {
    for (const auto& [have, v] : values_) {
        if (!EqualsNoCase(have, name)) continue;
        if (v.type != RegType::Dword || v.data.size() != 4) return std::nullopt;
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(v.data[i]) << (8 * i);
        return n;
    }
    return std::nullopt;
}

// The pointer leads into values_, so it holds only until the next Open or the end of the key.
const RegValue* RegistryKey::Find(std::string_view name) const {
    for (const auto& [have, v] : values_)
        if (EqualsNoCase(have, name)) return &v;
    return nullptr;
}

RegistryWriter::~RegistryWriter() {
    // A descriptor still held means Create succeeded and Close was not called; Close releases it
    // first, so a finished file is not removed here.
    if (fd_.valid()) ::unlink(tempFile_.c_str());
}

bool RegistryWriter::Create(const std::string& file, std::string_view keyPath) {
    if (fd_.valid()) return false;
    if (!MakeDirs(DirOf(file))) return false;
    // Beside the target, hence on the same file system, which rename needs to replace the file in
    // one step.
    std::string temp = file + ".XXXXXX";
    // mkstemp makes the file 0600: settings stay the user's own.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    file_ = file;
    tempFile_ = temp;
    fd_ = std::move(fd);
    // Assigned, not appended, so a writer used again after Close starts afresh.
    text_ = "REGEDIT4\n\n" + SectionHeader(keyPath) + "\n";
    return true;
}

void RegistryWriter::Set(std::string_view name, const RegValue& value) {
    if (!fd_.valid()) return;
    text_ += FormatValueLine(name, value);
    text_ += '\n';
}

void RegistryWriter::BeginSection(std::string_view keyPath) {
    if (!fd_.valid()) return;
    text_ += '\n';
    text_ += SectionHeader(keyPath);
    text_ += '\n';
}

bool RegistryWriter::Close() {
    if (!fd_.valid()) return false;
    text_ += '\n';
    // Flushed before the rename, or a crash could leave the new name on a file whose content never
    // reached the disk.
    bool ok = WriteAll(fd_.get(), text_).has_value() && ::fsync(fd_.get()) == 0;
    // A failed close can lose what was written: then the old file stays.
    ok = ::close(fd_.release()) == 0 && ok;
    if (ok) ok = ::rename(tempFile_.c_str(), file_.c_str()) == 0;
    if (!ok) {
        ::unlink(tempFile_.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    Fd dir(::open(DirOf(file_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is not looked at: the new file is already in place by now.
    if (dir.valid()) ::fsync(dir.get());
    return true;
}

}  // namespace platform
