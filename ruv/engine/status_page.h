// Ruv's own pages, for a browser that visits Ruv itself instead of using it
// as its proxy ("GET / HTTP/1.0"): the status page, the proxy auto-config
// file that points a browser at Ruv, and the not-found page for the rest.
// A browser on this machine also gets a form that makes Ruv forget a TLS
// origin (GET /forget-tls?host=...&token=...); the token is random for each
// run and shown only in that form, so a page elsewhere cannot submit it.
#pragma once

#include <string>
#include <string_view>

#include "ruv/engine/access.h"

// Sends `client` (whose browser is `peer`) the response to `line`, a visit to
// Ruv itself (IsVisitLine holds; the route has checked that the status page
// is on).
void AnswerVisit(int client, const ClientPeer& peer, std::string_view line);

// The whole answer to `line`, Ruv's side of `client` being `reached` (its
// address and port as FormatEndpoint writes them), for a client on loopback
// when `localClient` (only it sees and may use the forget form). Empty when
// `line` does not ask Ruv itself.
std::string AnswerForRuv(std::string_view line, const std::string& reached, bool localClient = false);

// The forget form's token of this run.
const std::string& ForgetToken();
