// Icons 104 and 105, compiled in. Each is drawn as designed at its own size
// and below; a larger request (today's trays ask for 22 to 128 pixels, the
// desktop for more) gets the scalable icon drawn at that size.
#pragma once

#include <QIcon>

QIcon ProgramIcon();      // 104: 32x32, 16 colours
QIcon TrayIcon();         // 105: 16x16, 4 colours
QIcon StoppedTrayIcon();  // 105 in grey, and the scalable one greyed alike: while Stop is checked
