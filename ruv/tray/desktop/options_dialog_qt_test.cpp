// The options dialog on the real Qt dialog, offscreen: what it shows, what
// OK takes into the running proxy and the store, and when it stays open.
#include "ruv/tray/desktop/options_dialog_qt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/profiles.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/desktop/desktop_test.h"
#include "ruv/tray/options_dialog.h"
#include "ruv/tray/resource.h"
#include "testsupport/fake_program.h"

namespace {

// The directory and file name are joined at compile time, so this is a full path. Tests type it
// before OK because the preselected Japanese pack may not lie beside the test program, and OK
// would then stop at the pack message.
const std::string kTestPack = RUV_TEST_DIR "/testpack_upper.so";

// The settings hold wide texts in arrays of fixed room. The length is measured with that room as
// its bound, so the comparison takes in the text and not the rest of the array.
std::u16string Wide(const char16_t* field, std::size_t room) {
    return std::u16string(field, platform::WideLength(field, room));
}

// A test first prepares the settings, the file or the nmcli list, then calls Open, types and
// clicks, and at last compares two places: CopySettings for what is in force and StoredText for
// what was saved. The two can differ, since a refused OK may already have changed the first.
class OptionsDialogOnQt : public DesktopTest {
protected:
    // NetworkManager's client, listing `connections` (none by default).
    std::unique_ptr<testsupport::FakeProgram> nmcli;
    // Replaced by each Open and kept after it closes, so result() and the texts can still be read.
    // Widget pointers fetched from one dialog must not be used after the next Open.
    std::unique_ptr<OptionsDialogQt> dialog;

    void SetUp() override {
        // The fake is in place before the base fixture's setup, and so before a dialog can ask for
        // connections. This one yields no entries; a test that needs some calls ListConnections.
        nmcli = std::make_unique<testsupport::FakeProgram>("nmcli", "", 10);
        DesktopTest::SetUp();
    }
    void TearDown() override {
        // The dialog goes first, while the pack and the base fixture it was opened under still
        // exist.
        dialog.reset();
        // A pack loaded by OK belongs to the process and not to the dialog, so it is released here
        // lest the next test start with it.
        FreeLanguagePack();
        DesktopTest::TearDown();
    }

    // Call it before Open: the connection box is filled while the dialog opens, and a later change
    // of the list would not reach it.
    void ListConnections(const std::string& lines) {
        // Without this reset, the assignment below would build the new fake first and destroy the
        // old one after it, and the old one's restored PATH would drop the new one.
        nmcli.reset();  // it puts PATH back as it found it
        nmcli = std::make_unique<testsupport::FakeProgram>("nmcli", lines);
    }
    // Runs the real procedure on a dialog that is shown but not executed, so control returns to
    // the test. The dialog's own Open sends InitDialog, which fills the controls; show and the
    // event round then give the widgets their visible state and layout.
    void Open() {
        dialog = std::make_unique<OptionsDialogQt>(&OptionsDlgProc);
        dialog->Open();
        dialog->show();
        QCoreApplication::processEvents();
    }
    // These three give null when the id is unknown or names another kind of control. The tests use
    // the result directly, so the id must fit the helper.
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog->control(id)); }
    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(dialog->control(id)); }
    QCheckBox* Check(int id) { return qobject_cast<QCheckBox*>(dialog->control(id)); }
    // Replaces the whole text through key events. The clearing comes first because keys insert at
    // the cursor, and an empty `text` therefore just empties the field.
    void Type(int id, const QString& text) {
        QWidget* w = dialog->control(id);
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->clearEditText();
            // The keys go to the box's inner edit. The selected index does not follow the typing,
            // but ItemText reads currentText, which in an editable box is the edit's text, so OK
            // sees what was typed.
            QTest::keyClicks(c->lineEdit(), text);
        } else {
            auto* e = qobject_cast<QLineEdit*>(w);
            e->clear();
            QTest::keyClicks(e, text);
        }
    }
    // The click is delivered at once, and the procedure has run when this returns. A message box
    // would hold it up inside the click, so AnswerNextBox has to be called beforehand.
    void ClickOk() { QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton); }
    void ClickCancel() { QTest::mouseClick(dialog->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton); }
    // Reads the file afresh on each call, so a copy taken before a click and compared after it
    // shows whether anything was saved.
    std::string StoredText() { return testsupport::ReadFile(platform::SettingsFilePath()); }
    // The network group's frame and the label whose access key leads to `id`.
    QGroupBox* NetworkGroup() {
        // The first group box wins. The dialog builds the template's controls, then the network's,
        // then the profiles', so this holds as long as the template has no group box of its own.
        for (QWidget* w : dialog->statics())
            if (auto* g = qobject_cast<QGroupBox*>(w)) return g;
        return nullptr;
    }
    // Build gives a buddy only to a label whose text has an access key. Null therefore means that
    // no label leads to the control.
    QLabel* LabelOf(int id) {
        for (QWidget* w : dialog->statics())
            if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->buddy() == dialog->control(id)) return l;
        return nullptr;
    }
    // Changes the value in memory only, under the lock that guards the settings, and leaves the
    // file alone. Call it before Open, which picks the entry from it.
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
    // Use Proxy is off by default, and the two fields it governs must start disabled to match,
    // before any click.
    EXPECT_FALSE(Edit(IDC_PROXY_SERVER)->isEnabled());
    EXPECT_FALSE(Edit(IDC_PROXY_PORT)->isEnabled());
    EXPECT_EQ(Edit(IDC_FONT_NAME)->text(), "CEFONT");
    EXPECT_EQ(Edit(IDC_FONT_SIZE)->text(), "0");
    QComboBox* packs = Combo(IDC_LANG_PACK);
    // The entries stand in sorted order because ComboAddString looks up the place for each one,
    // whatever order the procedure adds them in.
    ASSERT_EQ(packs->count(), 3);
    EXPECT_EQ(packs->itemText(0), "Japanese (ruvjpn.dll)");
    EXPECT_EQ(packs->itemText(1), "Simplified Chinese (ruvgb.dll)");
    EXPECT_EQ(packs->itemText(2), "Traditional Chinese (ruvbig5.dll)");
    EXPECT_EQ(packs->currentIndex(), 0);
    EXPECT_EQ(packs->currentText(), "Japanese (ruvjpn.dll)");
    EXPECT_EQ(Combo(IDC_CONNECTION)->count(), 0) << "nmcli failed: no entries";
    EXPECT_TRUE(Combo(IDC_CONNECTION)->currentText().isEmpty());
    // The control that takes the keys once the dialog is active, active or
    // not yet.
    EXPECT_EQ(dialog->focusWidget(), Check(IDC_CONVERT_PLAIN_TEXT));
}

// The Language Pack box is narrower than its entries: its list is not, and
// the box shows the start of the chosen entry, the whole as its tip.
TEST_F(OptionsDialogOnQt, EveryPackEntryReadsWholeInTheList) {
    Open();
    QComboBox* packs = Combo(IDC_LANG_PACK);
    ASSERT_EQ(packs->count(), 3);
    const QFontMetrics fm(packs->view()->font());
    // Checks the premise. If the box were as wide as its longest entry, the list would be wide
    // enough by itself and the checks below would prove nothing about its widening.
    EXPECT_LT(packs->width(), fm.horizontalAdvance(packs->itemText(2))) << "the case this is about";
    // The rows get their real rectangles only once the list is shown, hence the popup and the
    // event round before measuring.
    packs->showPopup();
    QCoreApplication::processEvents();
    for (int i = 0; i < packs->count(); ++i) {
        const QModelIndex item = packs->model()->index(i, 0);
        EXPECT_GE(packs->view()->visualRect(item).width(), fm.horizontalAdvance(packs->itemText(i)))
            << packs->itemText(i).toStdString();
        // A row may be wide enough and still run out of view, so its right edge must also lie
        // within the visible part.
        EXPECT_LE(packs->view()->visualRect(item).right(), packs->view()->viewport()->width())
            << packs->itemText(i).toStdString();
    }
    packs->hidePopup();
    EXPECT_EQ(packs->lineEdit()->cursorPosition(), 0);
    EXPECT_EQ(packs->toolTip(), "Japanese (ruvjpn.dll)");
}

TEST_F(OptionsDialogOnQt, TheTabOrderIsTheTemplateOrder) {
    Open();
    const int order[] = {IDC_CONVERT_PLAIN_TEXT, IDC_USE_PROXY, IDC_PROXY_SERVER, IDC_PROXY_PORT, IDC_FONT_NAME,
                         IDC_FONT_SIZE,          IDC_CONNECTION, IDC_LANG_PACK};
    // Each control is paired with its successor, so the loop ends one short of the last. Eight
    // controls give seven steps.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* from = dialog->control(order[i]);
        QWidget* next = from->nextInFocusChain();
        // Past the control's own parts (a combo box's line edit) and the
        // static texts, which take no focus.
        while (next != nullptr && (from->isAncestorOf(next) || next->focusPolicy() == Qt::NoFocus))
            next = next->nextInFocusChain();
        QWidget* want = dialog->control(order[i + 1]);
        // Focus may go to a combo box itself or to the edit inside it; either counts as having
        // reached the box.
        EXPECT_TRUE(next == want || want->isAncestorOf(next)) << "after " << order[i];
    }
}

TEST_F(OptionsDialogOnQt, UseProxyEnablesServerAndPort) {
    Open();
    QTest::mouseClick(Check(IDC_USE_PROXY), Qt::LeftButton);
    EXPECT_TRUE(Edit(IDC_PROXY_SERVER)->isEnabled());
    EXPECT_TRUE(Edit(IDC_PROXY_PORT)->isEnabled());
    Type(IDC_PROXY_SERVER, "proxy.example");
    QTest::mouseClick(Check(IDC_USE_PROXY), Qt::LeftButton);
    EXPECT_FALSE(Edit(IDC_PROXY_SERVER)->isEnabled());
    EXPECT_FALSE(Edit(IDC_PROXY_PORT)->isEnabled());
    EXPECT_EQ(Edit(IDC_PROXY_SERVER)->text(), "proxy.example") << "the text stays";

    // OK needs a pack it can load, or it would stop before the proxy fields are read.
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    ClickOk();
    EXPECT_STREQ(CopySettings().szProxyServer, "proxy.example") << "read although disabled";
    EXPECT_EQ(CopySettings().bUseProxy, 0);
}

// OK works in steps, and the port check sits in the middle. The pack, both check boxes and the
// server are already in force when the empty port stops it, while the font size and the saving
// come later and are not reached.
TEST_F(OptionsDialogOnQt, OkWithAnEmptyPortStaysOpenNoChange) {
    const std::string stored = StoredText();
    Open();
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    // The box starts checked, so this click turns it off, and the 0 expected below shows that the
    // step before the port check took effect.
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

// The settings carry over from one round to the next, so each case also shows that the old value
// was replaced. The size goes from 7 to 0 with "abc", which is thus stored as 0 and not skipped.
TEST_F(OptionsDialogOnQt, OkTakesTheFieldsWithTheirRules) {
    struct Case {
        const char* font;
        const char* size;
        const char* storedFont;
        int storedSize;
    };
    // An empty font name becomes CEFONT, a size of 9 is stored as 7, text that is no number gives
    // 0, and blanks around a number do not matter.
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
        // The length is stored beside the name and must change with it.
        EXPECT_EQ(now.fontNameLength, static_cast<int>(std::strlen(c.storedFont)));
        EXPECT_EQ(now.iFontSize, c.storedSize);
        EXPECT_EQ(Wide(now.tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"Office");
        const std::string stored = StoredText();
        EXPECT_NE(stored.find("\"szFontName\"=\"" + std::string(c.storedFont) + "\""), std::string::npos) << stored;
        // The file writes the number as eight hex digits. Seven zeros and one digit match only
        // because the sizes in the table are below 10.
        EXPECT_NE(stored.find("\"iFontSize\"=dword:0000000" + std::to_string(c.storedSize)), std::string::npos);
        EXPECT_NE(stored.find("\"tDefaultConnection\"=\"Office\""), std::string::npos);
    }
}

// The pack is tried before the font size is taken, so the typed 4 never arrives and the old pack
// name stays in force.
TEST_F(OptionsDialogOnQt, AnUnloadablePackSaysSoChangesNothing) {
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

TEST_F(OptionsDialogOnQt, PackStoredByFileNameShownByLanguage) {
    // "ruvgb.dll" is looked for beside this program: the test pack stands in.
    const std::filesystem::path stand_in = RUV_TEST_DIR "/ruvgb.so";
    // create_symlink throws when the name exists, and a link can be left over if an assertion
    // ended an earlier run before the removal at the end.
    std::filesystem::remove(stand_in);
    // The target is relative and is resolved from the link's own directory, so it means the test
    // pack lying next to the link.
    std::filesystem::create_symlink("testpack_upper.so", stand_in);
    Open();
    QComboBox* packs = Combo(IDC_LANG_PACK);
    packs->setCurrentIndex(packs->findText("Simplified Chinese (ruvgb.dll)"));
    qttest::SeenBox box;
    // No box is expected, but if the load failed, an unanswered one would block the click for
    // good. Answered, it becomes a failure that shows the text.
    qttest::AnswerNextBox(&box, QMessageBox::Ok);
    ClickOk();
    ASSERT_FALSE(box.seen) << box.text.toStdString();
    EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvgb.dll");
    EXPECT_NE(StoredText().find("\"tLangPack\"=\"ruvgb.dll\""), std::string::npos) << StoredText();

    Open();
    // The file name alone is stored, and the new dialog finds the full entry again from it.
    EXPECT_EQ(Combo(IDC_LANG_PACK)->currentText(), "Simplified Chinese (ruvgb.dll)");
    std::filesystem::remove(stand_in);
}

TEST_F(OptionsDialogOnQt, ATypedPackPathIsUsedNotShownNextTime) {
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
    // Both outcomes are right, depending on the directory the test runs in. When the pack is
    // refused, the typed path must remain in force.
    if (box.seen) {
        EXPECT_EQ(box.text, "Can not load Language Pack.");
        EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), platform::Utf8ToUtf16(kTestPack));
    } else {
        EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    }
}

// The stored name is looked up as a prefix, which both entries match. The search settles on index
// 1, "Work 2", and not on the exact match at index 0, so merely opening the dialog and pressing OK
// changes the stored connection.
TEST_F(OptionsDialogOnQt, WorkFindsWork2First) {
    // Listed in reverse on purpose for the check below: the box sorts them, with "Work" first.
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

// When no entry begins with the stored name, ComboSelectString leaves the box as it is, here
// empty. OK then reads that empty text, and "Gone" is replaced by nothing.
TEST_F(OptionsDialogOnQt, AnUnlistedStoredConnectionIsNotShown) {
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
    // QDialog turns Escape into reject(), which is overridden to send IDCANCEL, so the key takes
    // the same way through the procedure as the Cancel button.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_STREQ(CopySettings().szFontName, "CEFONT");
    EXPECT_EQ(StoredText(), stored);
}

// The network group: the service values as the file holds them, in a frame
// of their own below the other controls, after them in tab order.
TEST_F(OptionsDialogOnQt, TheNetworkGroupShowsTheStoredValues) {
    Open();
    EXPECT_EQ(Edit(IDC_LISTEN_ADDRESS)->text(), "127.0.0.1");
    EXPECT_EQ(Edit(IDC_ALLOWED_CLIENTS)->text(), "");
    EXPECT_EQ(Edit(IDC_SEND_PAUSE)->text(), "50");

    // The lines are appended to the end of the text, so they belong to whichever section stands
    // last in the stored file.
    testsupport::WriteFile(platform::SettingsFilePath(),
                           StoredText() + "\"szListenAddress\"=\"127.0.0.1,fd77::1\"\r\n"
                                          "\"szAllowedClients\"=\"10.77.0.0/24\"\r\n\"iSendPauseMs\"=dword:00000000\r\n");
    ASSERT_EQ(LoadSettings(), 1);
    Open();
    EXPECT_EQ(Edit(IDC_LISTEN_ADDRESS)->text(), "127.0.0.1,fd77::1");
    EXPECT_EQ(Edit(IDC_ALLOWED_CLIENTS)->text(), "10.77.0.0/24");
    // Zero is a value of its own and must not be shown as the default 50.
    EXPECT_EQ(Edit(IDC_SEND_PAUSE)->text(), "0");

    QGroupBox* group = NetworkGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Network");
    EXPECT_TRUE(group->isVisible());
    EXPECT_EQ(group->focusPolicy(), Qt::NoFocus);
    for (int id : {IDC_LISTEN_ADDRESS, IDC_ALLOWED_CLIENTS, IDC_SEND_PAUSE}) {
        QWidget* w = dialog->control(id);
        // The group box is not the parent of the fields. Both lie in the same area widget, so
        // their rectangles share one origin and can be compared directly.
        EXPECT_TRUE(group->geometry().contains(w->geometry())) << id;
        EXPECT_GT(w->geometry().top(), Combo(IDC_CONNECTION)->geometry().bottom()) << id;
        EXPECT_TRUE(w->isVisible()) << id;
    }
    ASSERT_NE(LabelOf(IDC_LISTEN_ADDRESS), nullptr);
    EXPECT_EQ(LabelOf(IDC_LISTEN_ADDRESS)->text(), "Listen &Address");
    ASSERT_NE(LabelOf(IDC_ALLOWED_CLIENTS), nullptr);
    EXPECT_EQ(LabelOf(IDC_ALLOWED_CLIENTS)->text(), "Allo&wed Clients");
    ASSERT_NE(LabelOf(IDC_SEND_PAUSE), nullptr);
    EXPECT_EQ(LabelOf(IDC_SEND_PAUSE)->text(), "Sen&d Pause");
    bool noticeShown = false;
    // Static texts share one id and cannot be fetched through control(), so the notice is found by
    // its words.
    for (QWidget* w : dialog->statics()) {
        auto* l = qobject_cast<QLabel*>(w);
        if (l == nullptr || l->text() != "The listen address applies when Ruv starts again.") continue;
        noticeShown = l->isVisible() && group->geometry().contains(l->geometry()) &&
                      l->heightForWidth(l->width()) <= l->height();
    }
    EXPECT_TRUE(noticeShown) << "the notice, whole, inside the group";

    const int order[] = {IDC_LANG_PACK, IDC_LISTEN_ADDRESS, IDC_ALLOWED_CLIENTS, IDC_SEND_PAUSE};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* from = dialog->control(order[i]);
        QWidget* next = from->nextInFocusChain();
        while (next != nullptr && (from->isAncestorOf(next) || next->focusPolicy() == Qt::NoFocus))
            next = next->nextInFocusChain();
        // Plain equality is enough here, unlike in the template's order test, because the three
        // targets are edits and not combo boxes with inner parts.
        EXPECT_EQ(next, dialog->control(order[i + 1])) << "after " << order[i];
    }
}

// The profiles, a line each under their own group, only shown: they are
// written in the file.
TEST_F(OptionsDialogOnQt, TheProfilesGroupShowsEachProfile) {
    Open();
    // This label has an id of its own, so it is reached through control() and not through
    // statics().
    auto* shown = qobject_cast<QLabel*>(dialog->control(IDC_PROFILES));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "None; they are written in the settings file.");

    // The sections are written with 20-mac first, while the dialog must list 10-win98 first: the
    // order goes by name and not by place in the file.
    testsupport::WriteFile(platform::SettingsFilePath(),
                           StoredText() +
                               "\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\20-mac]\n"
                               "\"szUserAgent\"=\"Mac_PowerPC\"\n\"szFontName\"=\"Osaka\"\n"
                               "\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\10-win98]\n"
                               "\"szClients\"=\"10.77.0.2\"\n\"iSendPauseMs\"=dword:00000000\n");
    ASSERT_EQ(LoadSettings(), 1);
    Open();
    shown = qobject_cast<QLabel*>(dialog->control(IDC_PROFILES));
    ASSERT_NE(shown, nullptr);
    // Each line gives the name, then what the profile matches, then the values it sets. A pause of
    // 0 is shown, since it is set.
    EXPECT_EQ(shown->text(), "10-win98: clients 10.77.0.2 - iSendPauseMs 0\n"
                             "20-mac: User-Agent \"Mac_PowerPC\" - szFontName \"Osaka\"");
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus);
    QGroupBox* group = nullptr;
    for (QWidget* w : dialog->statics())
        if (auto* g = qobject_cast<QGroupBox*>(w); g != nullptr && g->title() == "Profiles") group = g;
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->geometry().contains(shown->geometry()));
    EXPECT_GT(group->geometry().top(), NetworkGroup()->geometry().bottom());
    // Profiles stay in the process after the dialog is gone, so they are cleared for the tests
    // that follow.
    SetProfiles({});
}

// A refused entry: its message, the dialog open, and nothing taken, not
// even the fields before it or the pack.
TEST_F(OptionsDialogOnQt, ARefusedNetworkEntryIsNamedNoChange) {
    struct Case {
        int id;
        const char* text;
        const char* message;
    };
    // The bad values sit just past a limit: 300 is above 255 for an address part, 33 above the 32
    // bits of an IPv4 block, 1001 above the 1000 allowed. In the first case only the second
    // address is wrong, and the message quotes that one alone.
    const Case cases[] = {
        {IDC_LISTEN_ADDRESS, "127.0.0.1, 10.77.0.300", "Listen Address: \"10.77.0.300\" is not an IPv4 or IPv6 address."},
        {IDC_LISTEN_ADDRESS, "", "Listen Address: give at least one address."},
        {IDC_ALLOWED_CLIENTS, "10.77.0.0/33",
         "Allowed Clients: \"10.77.0.0/33\" is not an IPv4 or IPv6 address or address/bits block."},
        {IDC_SEND_PAUSE, "1001", "Send Pause: \"1001\" is not a number of milliseconds from 0 to 1000."},
    };
    const std::string stored = StoredText();
    for (const Case& c : cases) {
        Open();
        Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
        Type(IDC_FONT_SIZE, "4");
        Type(IDC_LISTEN_ADDRESS, "10.77.0.1");
        Type(IDC_ALLOWED_CLIENTS, "10.77.0.2");
        Type(IDC_SEND_PAUSE, "0");
        // Overwrites one of the valid entries typed above, so each round has exactly one wrong
        // field among good ones that could have been taken.
        Type(c.id, c.text);
        qttest::SeenBox box;
        qttest::AnswerNextBox(&box, QMessageBox::Ok);
        ClickOk();
        EXPECT_TRUE(box.seen) << c.text;
        EXPECT_EQ(box.title, "Ruv Ver.0.8");
        EXPECT_EQ(box.text.toStdString(), c.message);
        EXPECT_TRUE(dialog->isVisible());
        const ServiceSettings now = CopyServiceSettings();
        // The network entries are checked before anything is applied. An empty proxy port, by
        // contrast, stops OK halfway with earlier fields already in force.
        EXPECT_EQ(now.listenAddress, "127.0.0.1") << c.text;
        EXPECT_EQ(now.allowedClients, "");
        EXPECT_EQ(now.sendPauseMs, 50);
        EXPECT_EQ(CopySettings().iFontSize, 0);
        EXPECT_EQ(Wide(CopySettings().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
        EXPECT_EQ(StoredText(), stored);
        ClickCancel();
    }
}

TEST_F(OptionsDialogOnQt, OkPutsNetworkValuesInForceAndInFile) {
    // Left as they are, they stay out of the file.
    Open();
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    ClickOk();
    ASSERT_EQ(dialog->result(), 1);
    for (const char* name : {"szListenAddress", "szAllowedClients", "iSendPauseMs"})
        EXPECT_EQ(StoredText().find(name), std::string::npos) << name;

    Open();
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    // Blanks around the commas and at the start are dropped, and the list is stored joined by bare
    // commas, as the expected values below show.
    Type(IDC_LISTEN_ADDRESS, " 127.0.0.1 , 10.77.0.1,fd77::1");
    Type(IDC_ALLOWED_CLIENTS, "10.77.0.0/24, fd77::2");
    Type(IDC_SEND_PAUSE, " 0 ");
    Type(IDC_FONT_SIZE, "3");
    ClickOk();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
    const ServiceSettings now = CopyServiceSettings();
    EXPECT_EQ(now.listenAddress, "127.0.0.1,10.77.0.1,fd77::1");
    EXPECT_EQ(now.allowedClients, "10.77.0.0/24,fd77::2");
    EXPECT_EQ(now.sendPauseMs, 0);
    EXPECT_EQ(now.listenPort, 8000) << "the values the dialog does not show stay";
    EXPECT_EQ(CopySettings().iFontSize, 3);
    const std::string text = StoredText();
    // The leading line break ties the match to the start of a line, so the name cannot be found
    // inside another one.
    EXPECT_NE(text.find("\n\"szListenAddress\"=\"127.0.0.1,10.77.0.1,fd77::1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"szAllowedClients\"=\"10.77.0.0/24,fd77::2\""), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"iSendPauseMs\"=dword:00000000"), std::string::npos) << text;

    // Put back to the defaults, they stay in the file that held them, and an
    // empty client list is written as such.
    Open();
    // The typed path is not shown when the dialog reopens, and an empty box would mean the
    // Japanese pack, so it is typed again each time.
    Type(IDC_LANG_PACK, QString::fromStdString(kTestPack));
    Type(IDC_LISTEN_ADDRESS, "127.0.0.1");
    Type(IDC_ALLOWED_CLIENTS, "");
    Type(IDC_SEND_PAUSE, "50");
    ClickOk();
    ASSERT_EQ(dialog->result(), 1);
    const std::string back = StoredText();
    EXPECT_NE(back.find("\n\"szListenAddress\"=\"127.0.0.1\""), std::string::npos) << back;
    EXPECT_NE(back.find("\n\"szAllowedClients\"=\"\""), std::string::npos) << back;
    // 0x32 is 50, the default pause, now written out because the file already held the name.
    EXPECT_NE(back.find("\n\"iSendPauseMs\"=dword:00000032"), std::string::npos) << back;
}

}  // namespace
