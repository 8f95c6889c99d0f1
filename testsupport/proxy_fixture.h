// A running proxy for the tests: the real listener, connection threads,
// request reader and relay on a free loopback port, with the upper-casing
// test pack active. Each test case runs in its own process.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/socket.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/settings.h"
#include "testsupport/support.h"

// The real listener and its accept thread on a free loopback port, with the
// upper-casing test pack active, for the life of one test.
class RunningProxy {
public:
    void Start() {
        {
            std::lock_guard<std::mutex> lock(SettingsMutex());
            SetDefaultSettings(settings);
        }
        ASSERT_TRUE(LoadStartupPack(u"" RUV_TEST_DIR "/testpack_upper.so"));
        OpenListener(0);
        ASSERT_GE(listenSocket.load(), 0);
        port = platform::LocalPort(listenSocket.load());
        ASSERT_TRUE(StartAcceptThread());
    }

    void Stop() {
        StopListener();
        // A connection is counted out before its browser sees the close, so
        // after a finished exchange none is left. Ending them refuses every
        // later connection of this process, so it is kept for stragglers.
        if (OpenConnections() > 0) {
            EXPECT_TRUE(EndConnections(std::chrono::seconds(10)));
        }
        FreeLanguagePack();
    }

    std::uint16_t port = 0;
};

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        proxy_.Start();
        proxyPort = proxy_.port;
    }

    void TearDown() override { proxy_.Stop(); }

    struct Reply {
        std::string bytes;  // everything the proxy sent
        bool closed;        // and then it closed the connection
    };

    // Sends `request` as the browser (which then stays connected and silent)
    // and takes everything the proxy answers until it closes.
    Reply Fetch(std::string_view request) {
        platform::Socket browser(testsupport::ConnectLoopback(proxyPort));
        EXPECT_TRUE(browser.valid());
        EXPECT_TRUE(testsupport::WriteAll(browser.get(), request));
        Reply r;
        r.bytes = testsupport::ReadAll(browser.get());
        r.closed = testsupport::PeerClosed(browser.get(), 100);
        return r;
    }

    static void UseUpstreamProxy(const char* server, const std::string& port) {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings.bUseProxy = 1;
        std::strncpy(settings.szProxyServer, server, sizeof settings.szProxyServer - 1);
        std::strncpy(settings.szProxyPort, port.c_str(), sizeof settings.szProxyPort - 1);
    }

    static void ConvertPlainText(bool on) {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings.bConvertPlainText = on ? 1 : 0;
    }

    static std::string Url(std::uint16_t port, std::string_view path) {
        return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    }

    testsupport::TempHome home;
    RunningProxy proxy_;
    std::uint16_t proxyPort = 0;
};
