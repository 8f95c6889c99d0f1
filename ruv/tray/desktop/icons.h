// The program's two icons, compiled in: each pixel picture is drawn as it
// is at its own size and below; a larger request (today's trays ask for 22
// to 128 pixels, the desktop for more) gets the scalable icon drawn at that
// size.
#pragma once

#include <QIcon>

QIcon ProgramIcon();      // the window's: 32x32, 16 colours
QIcon TrayIcon();         // the tray's: 16x16, 4 colours
QIcon StoppedTrayIcon();  // the tray's in grey, and the scalable one greyed alike: while Stop is checked
