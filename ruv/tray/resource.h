// Identifiers of the tray application: resources, the notification icon,
// menu commands, dialog controls and message-box answers.
#pragma once

// Resources of the ruv program.
constexpr int IDI_PROGRAM = 104;  // 32x32, 16 colours: the program's own icon
constexpr int IDI_TRAY = 105;     // 16x16, 4 colours: the notification icon
constexpr int IDD_OPTIONS = 106;  // the options dialog

// The notification icon and the mouse messages its notice carries.
constexpr int TRAY_ICON_ID = 100;
constexpr int WM_TRAYNOTIFY = 1024 + 100;
constexpr int WM_LBUTTONDOWN = 0x201;  // a tap on the icon
constexpr int WM_LBUTTONDBLCLK = 0x203;
constexpr int WM_RBUTTONDOWN = 0x204;
constexpr int WM_MBUTTONDOWN = 0x207;

// Tray menu commands.
constexpr int IDM_EXIT = 200;
constexpr int IDM_OPTION = 201;
constexpr int IDM_STOP = 202;
constexpr int IDM_CONNECT = 203;
constexpr int IDM_FAVORITE_FIRST = 300;  // favorites count up from here

// Commands and answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Options dialog controls.
constexpr int IDC_STATIC = -1;
constexpr int IDC_USE_PROXY = 1000;
constexpr int IDC_PROXY_SERVER = 1001;
constexpr int IDC_PROXY_PORT = 1002;
constexpr int IDC_CONVERT_PLAIN_TEXT = 1003;
constexpr int IDC_FONT_NAME = 1004;
constexpr int IDC_FONT_SIZE = 1005;
constexpr int IDC_CONNECTION = 1009;
constexpr int IDC_LANG_PACK = 1010;
// The network group below them.
constexpr int IDC_LISTEN_ADDRESS = 1011;
constexpr int IDC_ALLOWED_CLIENTS = 1012;
constexpr int IDC_SEND_PAUSE = 1013;
// The profiles, shown read-only below the network group.
constexpr int IDC_PROFILES = 1014;

// A check box's click notice.
constexpr int BN_CLICKED = 0;
