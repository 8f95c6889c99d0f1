// The settings beyond the nine that shape how Ruv serves the machines
// around it. Each has a default that keeps Ruv as it was; each is read at
// start from the same settings file, and the options dialog writes the
// three it shows (szListenAddress, szAllowedClients, iSendPauseMs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServiceSettings {
    // szListenAddress: comma-separated IPv4 and IPv6 addresses to listen on.
    std::string listenAddress = "127.0.0.1";
    // iListenPort: 1..65535.
    std::uint16_t listenPort = 8000;
    // szAllowedClients: comma-separated addresses and CIDR blocks allowed
    // besides loopback, which always is ("" = loopback only).
    std::string allowedClients;
    // iSendPauseMs: 0..1000, the pause after every send.
    int sendPauseMs = 50;
    // iMaxConnections: 1..65535 connections served at once.
    int maxConnections = 512;
    // iRequestTimeoutS: 1..3600, for a browser to send its request line.
    int requestTimeoutS = 30;
    // iIdleTimeoutS: 1..86400, for a relay with no byte in either direction.
    int idleTimeoutS = 300;
    // iOriginTimeoutS: 1..86400, for an origin to send the first byte of its
    // answer; then the browser gets a 504 page.
    int originTimeoutS = 60;
    // bAccessLog: one line per request in $XDG_STATE_HOME/ruv/access.log.
    bool accessLog = false;
    // bStatusPage: a request for Ruv itself (not a proxy request) gets the
    // status page, /proxy.pac and /wpad.dat; off, it is closed as ever.
    bool statusPage = true;
    // szOutput: how converted pages go out, "font", "ncr" or a legacy
    // charset's name (unicodeconv::OutputFormNamed); checked at load.
    std::string output = "font";
    // bImages: images the browser cannot decode (WebP, AVIF, HEIC) go out
    // as JPEG, PNG or GIF; iImageMaxWidth: 0..65535, wider images scaled to
    // it (0: none). Both also per profile.
    bool images = false;
    int imageMaxWidth = 0;
};

// The values now (a copy, consistent across fields).
ServiceSettings CopyServiceSettings();
void SetServiceSettings(const ServiceSettings& values);

// A settings value that was not taken as written, with its offending text
// and the default used instead: reported on standard error the first time
// it is seen in this run, and kept for the status page.
void ReportSettingProblem(const std::string& problem);
std::vector<std::string> SettingProblems();

// iSendPauseMs as last set, read without a lock: the relay asks it at every
// step, the TLS stream and the file server at every pause. On a connection
// a profile serves, the profile's.
int SendPauseMs();

// For tests: forgets what was reported.
void ClearSettingProblems();
