// Helpers for tests of the desktop front end on Qt's offscreen platform:
// an application per test, and answers for the modal things the shell
// opens (message boxes, the tray menu), given once they are on screen.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

namespace qttest {

// A QApplication on the offscreen platform.
std::unique_ptr<QApplication> OffscreenApplication();

struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Presses `answer` on the next message box to open, noting what it showed.
void AnswerNextBox(SeenBox* seen, QMessageBox::StandardButton answer);

// Calls `choose` with the next popup menu to open; it returns the action to
// activate, or none to dismiss the menu.
void ChooseInNextMenu(std::function<QAction*(QMenu*)> choose);

// The action of `menu` with the command identifier `id`.
QAction* ActionWithId(QMenu* menu, int id);

// Calls `act` with the next modal dialog to open.
void WithNextDialog(std::function<void(QWidget*)> act);

}  // namespace qttest
