// Ruv's own pages over settings the fuzzer writes: szAllowedClients,
// szListenAddress (the address a browser reached Ruv by), szFontName,
// tLangPack and the settings problems. Every block the allow-list parser
// takes prints and parses back to itself; nothing of the settings' text
// changes the status page's markup; the PAC file names exactly the address
// reached.
//
// Input: a flag byte (bit 0 a browser on this machine, bit 1 an unparsed
// address reached), two bytes of port, then fields split by 0x01: allowed
// clients, listen address, font name, pack name, then one problem each.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address.h"
#include "platform/text.h"
#include "ruv/engine/access.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/status_page.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// Problems are told on standard error as well: quiet while they are made,
// so the fuzzer's own report stays readable.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

std::vector<std::string> Fields(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t at = text.find('\x01');
        out.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

std::string Field(const std::vector<std::string>& fields, std::size_t i) { return i < fields.size() ? fields[i] : ""; }

// Each block the parser takes: its printed form reads back as the same block.
void CheckBlocks(std::string_view allowed) {
    std::vector<AddressBlock> taken;
    for (std::string_view entry : platform::CommaList(allowed)) {
        if (entry.empty()) continue;
        std::optional<AddressBlock> block = ParseAddressBlock(entry);
        if (!block) continue;
        taken.push_back(*block);
        Require(block->prefixBits >= 0 && block->prefixBits <= (block->base.v6 ? 128 : 32));
        const std::string address = platform::FormatIpAddress(block->base);
        Require(platform::ParseIpAddress(address) == block->base);
        std::optional<AddressBlock> again = ParseAddressBlock(address + "/" + std::to_string(block->prefixBits));
        Require(again && again->base == block->base && again->prefixBits == block->prefixBits);
        Require(platform::InBlock(block->base, block->base, block->prefixBits));
        // A block never lets in the other family.
        platform::IpAddress other = block->base;
        other.v6 = !other.v6;
        Require(!platform::InBlock(other, block->base, block->prefixBits));
    }
    std::vector<AddressBlock> listed;
    {
        QuietStderr quiet;
        listed = ParseAllowedClients(allowed);
    }
    Require(listed.size() == taken.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        Require(listed[i].base == taken[i].base && listed[i].prefixBits == taken[i].prefixBits);
}

std::string BodyOf(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    Require(end != std::string::npos);
    const std::string body = answer.substr(end + 4);
    Require(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") < end);
    return body;
}

// Every tag of the page, in order.
std::vector<std::string> Tags(const std::string& page) {
    std::vector<std::string> tags;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const std::size_t close = page.find('>', at);
        Require(close != std::string::npos);
        tags.push_back(page.substr(at, close + 1 - at));
        at = close;
    }
    return tags;
}

// The page's text as a browser shows it: tags gone, references read. Every
// '&' starts one of the references Ruv writes, and no markup character
// stands bare outside a tag.
std::string Shown(const std::string& page) {
    static constexpr std::pair<std::string_view, char> kReferences[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        if (c == '<') {
            i = page.find('>', i);
            Require(i != std::string::npos);
            continue;
        }
        Require(c != '>' && c != '"' && c != '\'');
        if (c != '&') {
            out += c;
            continue;
        }
        bool known = false;
        for (const auto& [reference, meant] : kReferences) {
            if (std::string_view(page).substr(i, reference.size()) == reference) {
                out += meant;
                i += reference.size() - 1;
                known = true;
                break;
            }
        }
        Require(known);
    }
    return out;
}

void SetSettings(const std::string& allowed, const std::string& fontName, const std::string& pack) {
    ServiceSettings service;
    service.allowedClients = allowed;
    SetServiceSettings(service);
    std::lock_guard<std::mutex> lock(SettingsMutex());
    SetDefaultSettings(settings);
    SetFontName(settings, fontName.c_str());
    platform::CopyWideCut(platform::Utf8ToUtf16(pack), settings.tLangPack, SETTINGS_LANG_PACK_ROOM);
}

std::string StatusPage(const std::string& reached, bool local) {
    return BodyOf(AnswerForRuv("GET / HTTP/1.0", reached, local));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool local = (data[0] & 1) != 0;
    const bool rawReached = (data[0] & 2) != 0;
    const auto port = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
    const std::vector<std::string> fields = Fields(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));
    const std::string allowed = Field(fields, 0);
    const std::string listen = Field(fields, 1);

    CheckBlocks(allowed);

    // The address reached is the first of szListenAddress that is one, as
    // the socket reports it; else (to try the page's escaping) the text.
    std::optional<platform::IpAddress> address;
    for (std::string_view entry : platform::CommaList(listen))
        if ((address = platform::ParseIpAddress(entry))) break;
    std::string reached;
    if (address) {
        reached = platform::FormatEndpoint(*address, port);
        Require(reached.find_first_not_of("0123456789abcdef.:[]") == std::string::npos);
        const std::string pac = BodyOf(AnswerForRuv("GET /proxy.pac HTTP/1.0", reached, local));
        Require(pac == "function FindProxyForURL(url, host) {\n"
                       "    if (url.substring(0, 5).toLowerCase() == \"http:\")\n"
                       "        return \"PROXY " + reached + "\";\n"
                       "    return \"DIRECT\";\n"
                       "}\n");
    } else if (rawReached) {
        const std::vector<std::string_view> entries = platform::CommaList(listen);
        reached = (entries.empty() ? listen : std::string(entries[0])) + ":" + std::to_string(port);
    } else {
        reached = platform::FormatEndpoint(platform::IpAddress::V4(0x7F000001), port);
    }

    // The page over the fuzzer's settings, then over stand-ins of the same
    // shape: the same tags, so no text of the settings made markup.
    ClearSettingProblems();
    SetSettings(allowed, Field(fields, 2), Field(fields, 3));
    {
        QuietStderr quiet;
        ParseAllowedClients(allowed);
        for (std::size_t i = 4; i < fields.size(); ++i) ReportSettingProblem(fields[i]);
    }
    const std::vector<std::string> problems = SettingProblems();
    const std::string page = StatusPage(reached, local);
    const std::string shown = Shown(page);
    if (local) {
        for (const std::string& problem : problems) Require(shown.find(problem) != std::string::npos);
    }
    if (!allowed.empty()) Require(shown.find("loopback, " + allowed) != std::string::npos);
    Require(shown.find(ActivePackName()) != std::string::npos);
    Require(shown.find("http://" + reached + "/proxy.pac") != std::string::npos);

    // The address reached is the same in both: it shows as its own text.
    ClearSettingProblems();
    SetSettings(allowed.empty() ? "" : "x", "x", "x");
    {
        QuietStderr quiet;
        for (std::size_t i = 0; i < problems.size(); ++i) ReportSettingProblem("p" + std::to_string(i));
    }
    const std::string plain = StatusPage(reached, local);
    Require(Tags(page) == Tags(plain));
    ClearSettingProblems();
    return 0;
}
