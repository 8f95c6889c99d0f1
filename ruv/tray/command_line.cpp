/*
 * Turns the program's arguments into a CommandLine and builds the texts for --help and --version.
 * Parsing only records what was asked; main then prints, reports the error or starts the front
 * end. The help text asks for its file paths and default values when it is called, so main sets a
 * path given with --settings before it asks for the text.
 */
#include "ruv/tray/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"

namespace {

constexpr std::string_view kProduct = "Ruv Ver.0.8";

// Starts from a fresh CommandLine, so options read before the mistake are dropped with it. A
// message "unknown option '-x'" becomes "ruv: unknown option '-x' (see ruv --help)", which main
// prints to standard error before it returns 2.
CommandLine Fail(std::string message) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    // Appended piece by piece: g++ 12 at -O3 warns falsely on a chain of +.
    line.error = "ruv: ";
    line.error.append(message).append(" (see ruv --help)");
    return line;
}

// One row of the help's tables. `name` and `meaning` point to string literals and are not owned;
// `byDefault` is a string of its own because it is formatted at run time.
struct Value {
    const char* name;
    std::string byDefault;
    const char* meaning;
};

// Nothing inside the text is escaped. An empty default comes out as a pair of quotes, so it still
// shows in its column.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    out.append(text).append("\"");
    return out;
}

std::string Wide(const char16_t* text, std::size_t room) {
    return platform::Utf16ToUtf8(std::u16string_view(text, platform::WideLength(text, room)));
}

// Defaults straight from the records a first start begins with, so the
// help cannot drift from what Ruv does.
std::vector<Value> SettingsValues() {
    // Zeroed first, so a field that SetDefaultSettings leaves alone prints as 0 or as an empty
    // text, not as stray memory.
    Settings s{};
    SetDefaultSettings(s);
    const ServiceSettings service;
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    // Each default is copied into its row's own string, so the rows outlive the two local records.
    // Their order here is the order in the help.
    return {
        {"bConvertPlainText", flag(s.bConvertPlainText != 0), "1: plain-text pages are converted too"},
        {"bUseProxy", flag(s.bUseProxy != 0), "1: requests go through the upstream proxy"},
        {"szProxyServer", Quoted(s.szProxyServer), "the upstream proxy's host"},
        {"szProxyPort", Quoted(s.szProxyPort), "the upstream proxy's port"},
        {"szFontName", Quoted(std::string_view(s.szFontName, static_cast<std::size_t>(s.fontNameLength))),
         "the font converted characters are shown in"},
        {"iFontSize", std::to_string(s.iFontSize), "0 to 7 (0: no size) for that font"},
        {"tDefaultConnection", Quoted(Wide(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM)),
         "the connection Connect brings up"},
        {"tLangPack", Quoted(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM)),
         "the language pack: ruvjpn.dll, ruvgb.dll, ruvbig5.dll or a path"},
        {"bDebug", flag(s.bDebug != 0), "1: the debug log is written, up to 256 MiB"},
        {"bCharsetRouting", flag(true), "1: each text body goes to the converter its charset names"},
        {"bHttpsOrigins", flag(true), "1: https:// origins are fetched over TLS"},
        {"szListenAddress", Quoted(service.listenAddress), "addresses to listen on, comma-separated"},
        {"iListenPort", std::to_string(service.listenPort), "the port, 1 to 65535"},
        {"szAllowedClients", Quoted(service.allowedClients),
         "other machines served: addresses and CIDR blocks (\"\": this one only)"},
        {"iSendPauseMs", std::to_string(service.sendPauseMs), "pause after every send, 0 to 1000 ms"},
        {"iMaxConnections", std::to_string(service.maxConnections),
         "connections served at once, 1 to 65535; more wait, up to 10 s"},
        {"iRequestTimeoutS", std::to_string(service.requestTimeoutS),
         "seconds for a browser's request header, 1 to 3600"},
        {"iIdleTimeoutS", std::to_string(service.idleTimeoutS),
         "seconds a relay may stay silent or a browser not read, 1 to 86400"},
        {"iOriginTimeoutS", std::to_string(service.originTimeoutS),
         "seconds for an origin's first byte (then 504), 1 to 86400"},
        {"bAccessLog", flag(service.accessLog), "1: one line per connection in the access log"},
        {"bStatusPage", flag(service.statusPage), "1: Ruv's own address shows its status page and /proxy.pac"},
        {"szOutput", Quoted(service.output),
         "font, ncr, or the charset pages go out in: shift_jis, euc-jp, iso-2022-jp, gbk, big5, euc-kr"},
        {"bImages", flag(service.images), "1: WebP, AVIF, HEIC images go out as JPEG, PNG or GIF"},
        {"iImageMaxWidth", std::to_string(service.imageMaxWidth),
         "0 (none) or a width in pixels wider images are scaled to, to 65535"},
    };
}

// What a profile may hold: its two conditions, then the values it sets.
std::vector<Value> ProfileHelpValues() {
    // The defaults stay empty because the profile table has no column for them. The szFontName row
    // goes on to name further values, and the bHttpsOrigins row ends that sentence, so these two
    // must stay last and in this order.
    return {
        {"szClients", "", "condition: addresses and CIDR blocks, as szAllowedClients"},
        {"szUserAgent", "", "condition: a text the User-Agent holds, in any case"},
        {"szOutput", "", "font, ncr, shift_jis, euc-jp, iso-2022-jp, gbk, big5, euc-kr"},
        {"bImages", "", "1: images the browser cannot decode are converted"},
        {"iImageMaxWidth", "", "0 (none) or a width in pixels wider images are scaled to"},
        {"szFontName", "", "and iFontSize, iSendPauseMs, bConvertPlainText, tLangPack,"},
        {"bHttpsOrigins", "", "as in the main settings"},
    };
}

}  // namespace

// Reads the arguments from left to right and stops at the first mistake, so "--help --bogus" is an
// error and not a help request. When --settings is given twice, the later file wins.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // The first of --help and --version asked for is the answer.
            if (!version) help = true;
        } else if (arg == "--version") {
            // The two flags shut each other out: "--version --help" prints the version, "--help
            // --version" the help, and both are never set together.
            if (!help) version = true;
        } else if (arg == "--console") {
            line.console = true;
        } else if (arg == "--settings" || arg.starts_with("--settings=")) {
            std::string_view file;
            if (arg == "--settings") {
                // Tested before the index moves on, so argv is not read past its last argument.
                // Whatever comes next is taken as the name, even if it looks like an option:
                // "--settings --console" names a file "--console".
                if (i + 1 == argc) return Fail("--settings needs a file name");
                file = argv[++i];
            } else {
                // sizeof counts the literal's terminating null: 12 - 1 = 11 characters are cut,
                // and "--settings=a.reg" leaves "a.reg".
                file = arg.substr(sizeof "--settings=" - 1);
            }
            // Catches both spellings, "--settings=" with nothing after it and a separate argument
            // that is empty.
            if (file.empty()) return Fail("--settings needs a file name");
            line.settingsFile = file;
        } else if (arg.starts_with("-")) {
            // A lone "-" ends here too, as does "--settingsfile", since only the exact word or the
            // form with '=' is accepted above.
            return Fail("unknown option '" + std::string(arg) + "'");
        } else {
            return Fail("unexpected argument '" + std::string(arg) + "'");
        }
    }
    // Set only once every argument has passed. With neither flag the action stays as CommandLine
    // starts it.
    if (help) line.action = CommandLine::Action::Help;
    else if (version) line.action = CommandLine::Action::Version;
    return line;
}

std::string HelpText() {
    std::string text =
        "Usage: ruv [--console] [--settings FILE]\n"
        "       ruv --help | --version\n"
        "\n"
        "An HTTP proxy that rewrites Japanese and Chinese pages into numeric character\n"
        "references, for browsers without those code pages. Point a browser's HTTP\n"
        "proxy at Ruv's address (default 127.0.0.1:8000).\n"
        "\n"
        "Options:\n"
        "  --console        the console front end, even when a display exists\n"
        "  --settings FILE  read and write FILE instead of the usual settings file\n"
        "  --help, -h       this text\n"
        "  --version        the version\n"
        "\n"
        "Files:\n";
    // Paths are looked up on each call rather than kept, so the text names the files as they are
    // set at that moment.
    text += "  settings    " + platform::SettingsFilePath() + "\n";
    text += "  debug log   " + platform::LogFilePath() + " (with bDebug, at most 256 MiB)\n";
    text += "  access log  " + platform::AccessLogFilePath() + " (with bAccessLog)\n";
    text += "  TLS origins " + platform::TlsOriginsFilePath() + " (forget one on the status page)\n";
    text += "  cookies     " + platform::SecureCookiesFilePath() + " (Secure cookies kept off plain HTTP)\n";
    text +=
        "\n"
        "Signals:\n"
        "  SIGTERM          ends Ruv at once\n"
        "  SIGINT, SIGHUP   ask \"Do you want to exit?\"; without a terminal to answer on,\n"
        "                   Ruv ends\n"
        "\n"
        "Settings values (default), read at start from the settings file:\n";
    for (const Value& v : SettingsValues()) {
        // snprintf cuts a row at 159 characters, and its newline would be lost first. Indent,
        // columns and newline take 36 while the default fits its 12 characters, which leaves 123
        // for the meaning; a longer default is printed whole, pushes the meaning right and uses up
        // that room.
        char row[160];
        std::snprintf(row, sizeof row, "  %-19s %-12s %s\n", v.name, v.byDefault.c_str(), v.meaning);
        text += row;
    }
    text +=
        "\n"
        "Profile values, in a section [HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\NAME]\n"
        "of the same file; profiles are tried in order of their names, the first whose\n"
        "conditions all hold serves the browser, and a value a profile leaves out is\n"
        "the main settings':\n";
    for (const Value& v : ProfileHelpValues()) {
        // The same limit without the default column: 23 characters are taken, so a meaning may
        // have 136.
        char row[160];
        std::snprintf(row, sizeof row, "  %-19s %s\n", v.name, v.meaning);
        text += row;
    }
    text +=
        "\n"
        "Exit status: 0 when Ruv ends normally, 1 when it cannot start, 2 for a wrong\n"
        "command line.\n";
    return text;
}

// With "abc" this gives "Ruv Ver.0.8 (build abc)" and a newline. main passes "unknown" when the
// build defines no version.
std::string VersionText(std::string_view buildVersion) {
    return std::string(kProduct) + " (build " + std::string(buildVersion) + ")\n";
}
