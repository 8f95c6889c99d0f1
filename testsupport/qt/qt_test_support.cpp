/*
 * Drives modal Qt widgets from a test that is itself blocked while they are open. Each helper
 * returns at once after arming a timer, so it must be called before the code that opens the box,
 * menu or dialog. The timer then fires inside that widget's nested event loop, finds it as the
 * active one and acts on it once.
 */
#include "testsupport/qt/qt_test_support.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

namespace qttest {

namespace {
// Looks again every few milliseconds until `ready` finds its widget; the
// nested loop of the box, menu or dialog runs these timers.
void WhenReady(std::function<bool()> ready) {
    // A single shot fires once, so it arms the next itself until `ready` returns true.
    QTimer::singleShot(5, [ready] {
        if (!ready()) WhenReady(ready);
    });
}
}  // namespace

std::unique_ptr<QApplication> OffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "ruv";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

void AnswerNextBox(SeenBox* seen, QMessageBox::StandardButton answer) {
    WhenReady([seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return false;
        // The box is recorded before the click that closes it; `seen` must still exist then.
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->defaultButton = box->defaultButton() != nullptr ? box->standardButton(box->defaultButton())
                                                              : QMessageBox::NoButton;
        box->button(answer)->click();
        return true;
    });
}

void ChooseInNextMenu(std::function<QAction*(QMenu*)> choose) {
    WhenReady([choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) return false;
        if (QAction* action = choose(menu)) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        return true;
    });
}

QAction* ActionWithId(QMenu* menu, int id) {
    // Without the isValid check, actions carrying no data would convert to 0 and match an id of 0.
    for (QAction* a : menu->actions())
        if (a->data().isValid() && a->data().toInt() == id) return a;
    return nullptr;
}

void WithNextDialog(std::function<void(QWidget*)> act) {
    WhenReady([act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible()) return false;
        act(dialog);
        return true;
    });
}

}  // namespace qttest
