#pragma once
// Shared by the tests of the main window's commands.
#include <QString>

// A shortcut as the user reads it ("Ctrl+C", "Shift+F5", "Ctrl+Num +"); empty for none. Written
// apart from the program's own key handling, so a wrong key code shows as a wrong text.
inline QString shortcutText(quint16 code)
{
    if (code == 0)
        return QString();
    QString text;
    if (code & 0x4000)
        text += QStringLiteral("Ctrl+");
    if (code & 0x2000)
        text += QStringLiteral("Shift+");
    if (code & 0x8000)
        text += QStringLiteral("Alt+");
    const int key = code & 0xFF;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return text + QChar(key);
    if (key >= 0x70 && key <= 0x7B)
        return text + QLatin1Char('F') + QString::number(key - 0x70 + 1);
    switch (key) {
    case 0x2E: return text + QStringLiteral("Delete");
    case 0x6B: return text + QStringLiteral("Num +");
    case 0x6D: return text + QStringLiteral("Num -");
    case 0xBF: return text + QStringLiteral("/");
    default: return text + QStringLiteral("#") + QString::number(key, 16);
    }
}
