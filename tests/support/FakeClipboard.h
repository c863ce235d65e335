#pragma once
// The clipboard as an in-memory service, for tests that copy and paste.
#include "Vmx.Clipboard.h"

#include <QHash>
#include <QImage>
#include <QString>

// The clipboard in memory.
class MemoryClipboard : public vmx::IClipboard
{
public:
    void SetText(const QString &value) override
    {
        text = value;
        formats.clear();
        image = QImage();
    }
    QString GetText() override { return text; }
    void SetFormatData(const QString &format, const QByteArray &data, const QString &value) override
    {
        formats = {{format, data}};
        text = value;
        image = QImage();
    }
    bool HasFormat(const QString &format) override { return formats.contains(format); }
    QByteArray GetFormatData(const QString &format) override { return formats.value(format); }
    void SetImage(const QImage &value) override
    {
        image = value;
        text.clear();
        formats.clear();
    }
    QImage GetImage() override { return image; }
    QString text;
    QHash<QString, QByteArray> formats;
    QImage image;
};
