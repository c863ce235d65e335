#pragma once
// The clipboard as an in-memory service, for tests that copy and paste.
#include "Vmx.Clipboard.h"

#include <QHash>
#include <QString>

// The clipboard in memory.
class MemoryClipboard : public vmx::IClipboard
{
public:
    void SetText(const QString &value) override
    {
        text = value;
        formats.clear();
    }
    QString GetText() override { return text; }
    void SetFormatData(const QString &format, const QByteArray &data, const QString &value) override
    {
        formats = {{format, data}};
        text = value;
    }
    bool HasFormat(const QString &format) override { return formats.contains(format); }
    QByteArray GetFormatData(const QString &format) override { return formats.value(format); }
    QString text;
    QHash<QString, QByteArray> formats;
};
