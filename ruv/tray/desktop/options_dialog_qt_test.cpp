// The options dialog on the real Qt dialog, offscreen: what it shows, what
// OK takes into the running proxy and the store, and when it stays open.
#include "ruv/tray/desktop/options_dialog_qt.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/desktop/desktop_test.h"
#include "ruv/tray/options_dialog.h"
#include "ruv/tray/resource.h"
#include "testsupport/fake_program.h"

namespace {

const std::string kTestPack = RUV_TEST_DIR "/testpack_upper.so";

std::u16string Wide(const char16_t* field, std::size_t room) {
    return std::u16string(field, platform::WideLength(field, room));
}

class OptionsDialogOnQt : public DesktopTest {
protected:
    // NetworkManager's client, listing `connections` (none by default).
    std::unique_ptr<testsupport::FakeProgram> nmcli;
    std::unique_ptr<OptionsDialogQt> dialog;

    void SetUp() override {
        nmcli = std::make_unique<testsupport::FakeProgram>("nmcli", "", 10);
        DesktopTest::SetUp();
    }
    void TearDown() override {
        dialog.reset();
        FreeLanguagePack();
        DesktopTest::TearDown();
    }

    void ListConnections(const std::string& lines) {
        nmcli.reset();  // it puts PATH back as it found it
        nmcli = std::make_unique<testsupport::FakeProgram>("nmcli", lines);
    }
    void Open() {
        dialog = std::make_unique<OptionsDialogQt>(&OptionsDlgProc);
        dialog->Open();
        dialog->show();
        QCoreApplication::processEvents();
    }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog->control(id)); }
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(dialog->control(id)); }
    QCheckBox* Check(int id) { return qobject_cast<QCheckBox*>(dialog->control(id)); }
    void Type(int id, const QString& text) {
        QWidget* w = dialog->control(id);
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->clearEditText();
            QTest::keyClicks(c->lineEdit(), text);
        } else {
            auto* e = qobject_cast<QLineEdit*>(w);
            e->clear();
            QTest::keyClicks(e, text);
        }
    }
    void ClickOk() { QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton); }
    void ClickCancel() { QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton); }
    std::string StoredText() { return testsupport::ReadFile(platform::SettingsFilePath()); }
    void SetConnection(const char16_t* name) {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        platform::CopyWideCut(name, settings.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
    }
};

TEST_F(OptionsDialogOnQt, OpensWithTheDefaults) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Ruv Ver.0.8");
    EXPECT_TRUE(Check(IDC_CONVERT_PLAIN_TEXT)->isChecked());
    EXPECT_EQ(Check(IDC_CONVERT_PLAIN_TEXT)->text(), "Convert Plain &Text");
    EXPECT_FALSE(Check(IDC_USE_PROXY)->isChecked());
    EXPECT_TRUE(Edit(IDC_PROXY_SERVER)->text().isEmpty());
    EXPECT_TRUE(Edit(IDC_PROXY_PORT)->text().isEmpty());
    EXPECT_FALSE(Edit(IDC_PROXY_SERVER)->isEnabled());
    EXPECT_FALSE(Edit(IDC_PROXY_PORT)->isEnabled());
    EXPECT_EQ(Edit(IDC_FONT_NAME)->text(), "CEFONT");
    EXPECT_EQ(Edit(IDC_FONT_SIZE)->text(), "0");
    QComboBox* packs = Combo(IDC_LANG_PACK);
    ASSERT_EQ(packs->count(), 3);
    EXPECT_EQ(packs->itemText(0), "ruvbig5.dll");
    EXPECT_EQ(packs->itemText(1), "ruvgb.dll");
    EXPECT_EQ(packs->itemText(2), "ruvjpn.dll");
    EXPECT_EQ(packs->currentIndex(), 2);
    EXPECT_EQ(packs->currentText(), "ruvjpn.dll");
    EXPECT_EQ(Combo(IDC_CONNECTION)->count(), 0) << "nmcli failed: no entries";
    EXPECT_TRUE(Combo(IDC_CONNECTION)->currentText().isEmpty());
    // The control that takes the keys once the dialog is active, active or
    // not yet.
    EXPECT_EQ(dialog->focusWidget(), Check(IDC_CONVERT_PLAIN_TEXT));
}

TEST_F(OptionsDialogOnQt, TheTabOrderIsTheTemplateOrder) {
    Open();
    const int order[] = {IDC_CONVERT_PLAIN_TEXT, IDC_USE_PROXY, IDC_PROXY_SERVER, IDC_PROXY_PORT, IDC_FONT_NAME,
                         IDC_FONT_SIZE,          IDC_CONNECTION, IDC_LANG_PACK};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* from = dialog->control(order[i]);
        QWidget* next = from->nextInFocusChain();
        // Past the control's own parts (a combo box's line edit) and the
        // static texts, which take no focus.
        while (next != nullptr && (from->isAncestorOf(next) || next->focusPolicy() == Qt::NoFocus))
            next = next->nextInFocusChain();
        QWidget* want = dialog->control(order[i + 1]);
        EXPECT_TRUE(next == want || want->isAncestorOf(next)) << "after " << order[i];
    }
}

TEST_F(OptionsDialogOnQt, UseProxyEnablesAndDisablesServerAndPort) {
    Open();
    QTest::mouseClick(Check(IDC_USE_PROXY), Qt::LeftButton);
    EXPECT_TRUE(Edit(IDC_PROXY_SERVER)->isEnabled());
    EXPECT_TRUE(Edit(IDC_PROXY_PORT)->isEnabled());
    Type(IDC_PROXY_SERVER, "proxy.example");
    QTest::mouseClick(Check(IDC_USE_PROXY), Qt::LeftButton);
    EXPECT_FALSE(Edit(IDC_PROXY_SERVER)->isEnabled());
    EXPECT_FALSE(Edit(IDC_PROXY_PORT)->isEnabled());
    EXPECT_EQ(Edit(IDC_PROXY_SERVER)->text(), "proxy.example") << "the text stays";

    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    ClickOk();
    EXPECT_STREQ(CopySettings().szProxyServer, "proxy.example") << "read although disabled";
    EXPECT_EQ(CopySettings().bUseProxy, 0);
}

TEST_F(OptionsDialogOnQt, OkWithAnEmptyPortStaysOpenWithTheValuesInForce) {
    const std::string stored = StoredText();
    Open();
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    QTest::mouseClick(Check(IDC_CONVERT_PLAIN_TEXT), Qt::LeftButton);
    QTest::mouseClick(Check(IDC_USE_PROXY), Qt::LeftButton);
    Type(IDC_PROXY_SERVER, "proxy.example");
    Type(IDC_FONT_SIZE, "5");
    ClickOk();

    EXPECT_TRUE(dialog->isVisible());
    Settings now = CopySettings();
    EXPECT_EQ(now.bUseProxy, 1);
    EXPECT_EQ(now.bConvertPlainText, 0);
    EXPECT_STREQ(now.szProxyServer, "proxy.example");
    EXPECT_STREQ(now.szProxyPort, "");
    EXPECT_EQ(now.iFontSize, 0) << "steps after the check are not reached";
    EXPECT_TRUE(ActivePackHasEntry());
    EXPECT_EQ(Wide(now.tLangPack, SETTINGS_LANG_PACK_ROOM), platform::Utf8ToUtf16(kTestPack));
    EXPECT_EQ(StoredText(), stored) << "nothing saved";

    ClickCancel();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(CopySettings().bUseProxy, 1) << "Cancel keeps the unsaved values in force";
    EXPECT_EQ(StoredText(), stored);
}

TEST_F(OptionsDialogOnQt, OkTakesTheFieldsWithTheirRules) {
    struct Case {
        const char* font;
        const char* size;
        const char* storedFont;
        int storedSize;
    };
    const Case cases[] = {{"", "9", "CEFONT", 7}, {"Arial Unicode MS", "abc", "Arial Unicode MS", 0},
                          {"MS Mincho", " 3 ", "MS Mincho", 3}};
    for (const Case& c : cases) {
        Open();
        Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
        Type(IDC_FONT_NAME, c.font);
        Type(IDC_FONT_SIZE, c.size);
        Type(IDC_CONNECTION, "Office");
        ClickOk();
        EXPECT_FALSE(dialog->isVisible()) << c.font;
        EXPECT_EQ(dialog->result(), 1);
        Settings now = CopySettings();
        EXPECT_STREQ(now.szFontName, c.storedFont);
        EXPECT_EQ(now.fontNameLength, static_cast<int>(std::strlen(c.storedFont)));
        EXPECT_EQ(now.iFontSize, c.storedSize);
        EXPECT_EQ(Wide(now.tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"Office");
        const std::string stored = StoredText();
        EXPECT_NE(stored.find("\"szFontName\"=\"" + std::string(c.storedFont) + "\""), std::string::npos) << stored;
        EXPECT_NE(stored.find("\"iFontSize\"=dword:0000000" + std::to_string(c.storedSize)), std::string::npos);
        EXPECT_NE(stored.find("\"tDefaultConnection\"=\"Office\""), std::string::npos);
    }
}

TEST_F(OptionsDialogOnQt, APackThatCannotBeLoadedShowsTheMessageAndChangesNothing) {
    const std::string stored = StoredText();
    Open();
    Type(IDC_LANG_PACK, "/nonexistent/ruvxx.dll");
    Type(IDC_FONT_SIZE, "4");
    qttest::SeenBox box;
    qttest::AnswerNextBox(&box, QMessageBox::Ok);
    ClickOk();
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, "Ruv Ver.0.8");
    EXPECT_EQ(box.text, "Can not load Language Pack.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(CopySettings().iFontSize, 0);
    EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    EXPECT_EQ(StoredText(), stored);
}

TEST_F(OptionsDialogOnQt, ATypedPackPathIsUsedAndNotShownNextTime) {
    Open();
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    ClickOk();
    ASSERT_EQ(dialog->result(), 1);
    EXPECT_TRUE(ActivePackHasEntry());
    EXPECT_NE(StoredText().find("\"tLangPack\"=\"" + kTestPack + "\""), std::string::npos);

    Open();
    EXPECT_TRUE(Combo(IDC_LANG_PACK)->currentText().isEmpty()) << "not one of the three";
    // OK without touching it goes back to the Japanese pack: switched when
    // that pack lies beside this program, else refused with the message.
    qttest::SeenBox box;
    qttest::AnswerNextBox(&box, QMessageBox::Ok);
    ClickOk();
    if (box.seen) {
        EXPECT_EQ(box.text, "Can not load Language Pack.");
        EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), platform::Utf8ToUtf16(kTestPack));
    } else {
        EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    }
}

TEST_F(OptionsDialogOnQt, WorkFindsWork2First) {
    ListConnections("Work 2\nWork\n");
    SetConnection(u"Work");
    Open();
    QComboBox* c = Combo(IDC_CONNECTION);
    ASSERT_EQ(c->count(), 2);
    EXPECT_EQ(c->itemText(0), "Work");
    EXPECT_EQ(c->itemText(1), "Work 2");
    EXPECT_EQ(c->currentText(), "Work 2");
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    ClickOk();
    EXPECT_EQ(Wide(CopySettings().tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"Work 2");
}

TEST_F(OptionsDialogOnQt, AStoredConnectionThatIsNotListedIsNotShown) {
    ListConnections("Office\n");
    SetConnection(u"Gone");
    Open();
    EXPECT_EQ(Combo(IDC_CONNECTION)->count(), 1);
    EXPECT_TRUE(Combo(IDC_CONNECTION)->currentText().isEmpty());
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    ClickOk();
    EXPECT_EQ(Wide(CopySettings().tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"");
}

TEST_F(OptionsDialogOnQt, EscapeCancelsWithoutReadingAnything) {
    const std::string stored = StoredText();
    Open();
    Type(IDC_FONT_NAME, "Changed");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_STREQ(CopySettings().szFontName, "CEFONT");
    EXPECT_EQ(StoredText(), stored);
}

}  // namespace
