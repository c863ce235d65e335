#pragma once
// Value types of published properties that need their own identity beyond the plain C++ type,
// so that comparers, converters and editors can be attached to each: identifier strings, file
// and folder names, date-times, colours, shortcuts and fonts. Each is a distinct Qt meta type that
// converts to and from its underlying value. Colours and fonts are kept free of QtGui; the
// user-interface layer converts them to QColor and QFont.
#include <QMetaType>
#include <QObject>
#include <QString>

namespace vmx {

// A string property that holds an SQL identifier; the SQL layer registers how it compares.
struct TIdentString
{
    QString Value;

    TIdentString() = default;
    TIdentString(QString value) : Value(std::move(value)) {}
    operator const QString &() const { return Value; }
    friend bool operator==(const TIdentString &, const TIdentString &) = default;
};

// A string property that names a file.
struct TFileName
{
    QString Value;

    TFileName() = default;
    TFileName(QString value) : Value(std::move(value)) {}
    operator const QString &() const { return Value; }
    friend bool operator==(const TFileName &, const TFileName &) = default;
};

// A string property that names a folder.
struct TDirectoryName
{
    QString Value;

    TDirectoryName() = default;
    TDirectoryName(QString value) : Value(std::move(value)) {}
    operator const QString &() const { return Value; }
    friend bool operator==(const TDirectoryName &, const TDirectoryName &) = default;
};

// A date-time as days since 1899-12-30 00:00, the fraction being the time of day.
struct TDateTime
{
    double Value = 0;

    TDateTime() = default;
    TDateTime(double value) : Value(value) {}
    operator double() const { return Value; }
    // Equal also when both are NaN, so that an unset value does not count as a change.
    friend bool operator==(const TDateTime &a, const TDateTime &b)
    {
        return a.Value == b.Value || (a.Value != a.Value && b.Value != b.Value);
    }
};

// A colour as 0x00BBGGRR.
struct TColor
{
    qint32 Value = 0;

    TColor() = default;
    TColor(qint32 value) : Value(value) {}
    static TColor FromRgb(int red, int green, int blue)
    {
        return TColor(qint32((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16)));
    }
    int Red() const { return Value & 0xFF; }
    int Green() const { return (Value >> 8) & 0xFF; }
    int Blue() const { return (Value >> 16) & 0xFF; }
    operator qint32() const { return Value; }
    friend bool operator==(const TColor &, const TColor &) = default;
};

// A keyboard shortcut: a key code in the low byte with the modifier bits Shift $2000, Ctrl
// $4000 and Alt $8000; 0 is no shortcut.
struct TShortCut
{
    quint16 Value = 0;

    static constexpr quint16 scShift = 0x2000;
    static constexpr quint16 scCtrl = 0x4000;
    static constexpr quint16 scAlt = 0x8000;

    TShortCut() = default;
    TShortCut(quint16 value) : Value(value) {}
    operator quint16() const { return Value; }
    friend bool operator==(const TShortCut &, const TShortCut &) = default;
};

// A font description; its published properties are stored like those of an object.
class TFont
{
    Q_GADGET
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(vmx::TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)

public:
    enum TFontStyle {
        fsBold = 0x1,
        fsItalic = 0x2,
        fsUnderline = 0x4,
        fsStrikeOut = 0x8,
    };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    TFont() = default;
    TFont(QString name, int size, TFontStyles style = {}, TColor color = {})
        : m_name(std::move(name)), m_size(size), m_color(color), m_style(style)
    {
    }

    const QString &Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    TColor Color() const { return m_color; }
    void SetColor(TColor color) { m_color = color; }
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles style) { m_style = style; }

    friend bool operator==(const TFont &, const TFont &) = default;

private:
    QString m_name;
    int m_size = 0;
    TColor m_color;
    TFontStyles m_style;
};

// Registers the conversions of these types with Qt's meta types (called at start-up).
void RegisterValueTypeConversions();

} // namespace vmx

Q_DECLARE_OPERATORS_FOR_FLAGS(vmx::TFont::TFontStyles)
Q_DECLARE_METATYPE(vmx::TIdentString)
Q_DECLARE_METATYPE(vmx::TFileName)
Q_DECLARE_METATYPE(vmx::TDirectoryName)
Q_DECLARE_METATYPE(vmx::TDateTime)
Q_DECLARE_METATYPE(vmx::TColor)
Q_DECLARE_METATYPE(vmx::TShortCut)
