// Icons 104 and 105, compiled in.
#pragma once

#include <QIcon>

QIcon ProgramIcon();  // 104: 32x32, 16 colours
QIcon TrayIcon();     // 105: 16x16, 4 colours
QIcon StoppedTrayIcon();  // 105 in grey: while Stop is checked
