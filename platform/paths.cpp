/*
 * Works out where the per-user files live and creates directories. Each path is built anew from
 * the environment at every call, through FromEnv and, when that has no absolute value, HomeDir.
 * The settings file alone can be overridden, by a string that SetSettingsFilePath writes and
 * SettingsFilePath reads without a lock, so it must be set before other threads start.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::string& ChosenSettingsFile() {
    static std::string file;
    return file;
}

std::string FromEnv(const char* name, const char* fallbackBelowHome) {
    const char* v = std::getenv(name);
    // The base directory rules ignore relative values.
    if (v != nullptr && v[0] == '/') return v;
    return HomeDir() + fallbackBelowHome;
}
}  // namespace

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) return home;
    passwd pw{};
    passwd* result = nullptr;
    char buf[4096];
    // A zero return with a null result means the user has no entry. pw_dir points into buf and is
    // copied into the returned string before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr) return pw.pw_dir;
    return "/";
}

std::string ConfigHome() { return FromEnv("XDG_CONFIG_HOME", "/.config"); }
std::string StateHome() { return FromEnv("XDG_STATE_HOME", "/.local/state"); }
std::string DataHome() { return FromEnv("XDG_DATA_HOME", "/.local/share"); }

std::string SettingsFilePath() {
    if (!ChosenSettingsFile().empty()) return ChosenSettingsFile();
    return ConfigHome() + "/ruv/ruv.reg";
}

void SetSettingsFilePath(const std::string& file) {
    // An empty name clears the choice, which brings back the default path.
    if (file.empty() || file[0] == '/') {
        ChosenSettingsFile() = file;
        return;
    }
    char cwd[4096];
    ChosenSettingsFile() = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + file : file;
}
std::string LogFilePath() { return StateHome() + "/ruv/ruvlog.txt"; }
std::string TlsOriginsFilePath() { return StateHome() + "/ruv/tls-origins"; }
std::string SecureCookiesFilePath() { return StateHome() + "/ruv/secure-cookies"; }
std::string AccessLogFilePath() { return StateHome() + "/ruv/access.log"; }
std::string FavoritesDir() { return DataHome() + "/ruv/Favorites"; }

bool MakeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
    for (std::size_t pos = 1;; ++pos) {
        pos = dir.find('/', pos);
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    // EEXIST is also what mkdir gives for a regular file, so the last part is checked to be a
    // directory.
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
