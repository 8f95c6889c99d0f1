#include "ruv/tray/desktop/icons.h"

#include <QPixmap>

#include "ruv/tray/icons/ruv104.xpm"
#include "ruv/tray/icons/ruv105.xpm"
#include "ruv/tray/icons/ruv105_stopped.xpm"

QIcon ProgramIcon() { return QIcon(QPixmap(ruv104_xpm)); }

QIcon TrayIcon() { return QIcon(QPixmap(ruv105_xpm)); }

QIcon StoppedTrayIcon() { return QIcon(QPixmap(ruv105_stopped_xpm)); }
