// The fixture the desktop front end's tests share: a temporary home, an
// offscreen Qt application and the front end the shell runs on, with the
// settings loaded from the home; all gone again after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ruv/tray/desktop/desktop_front_end.h"
#include "ruv/tray/settings_store.h"
#include "ruv/tray/shell.h"
#include "testsupport/qt/qt_test_support.h"
#include "testsupport/support.h"

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = qttest::OffscreenApplication();
        ui = std::make_unique<DesktopFrontEnd>(nullptr, false);
        AttachFrontEnd(ui.get());
        InitSettings();
    }
    void TearDown() override {
        AttachFrontEnd(nullptr);
        ui.reset();
        app.reset();
    }

    testsupport::TempHome home;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<DesktopFrontEnd> ui;
};
