/*
 * Turns a QObject into UTF-8 JSON and back, and carries it over the clipboard under the caller's
 * format name. Pasting hands the held bytes to BytesToComponent, which answers unusable input with
 * nullptr.
 */
#include "Vmx.ClipObjects.h"

#include "Vmx.Clipboard.h"
#include "Vmx.Json.h"
#include "Vmx.Rtti.h"

namespace vmx {

QString SchemaObjectsClipboardFormat()
{
    return QStringLiteral("taviro-schema-objects");
}

QByteArray ComponentToBytes(const QObject &component)
{
    return ObjectToJSONText(&component).toUtf8();
}

std::unique_ptr<QObject> BytesToComponent(const QByteArray &bytes, const QMetaObject &expectedClass)
{
    if (bytes.isEmpty())
        return nullptr;
    try {
        const std::optional<TJsonValue> json = ParseJSON(QString::fromUtf8(bytes));
        if (!json || !json->isObject())
            return nullptr;
        // The class is checked before anything is made: the bytes must not choose what to create.
        const TJsonValue *type = json->toObject().Find(QStringLiteral("Type"));
        // The names must be equal, so an object of a derived class is refused too.
        if (!type || !type->isString() || type->toString() != ClassName(&expectedClass))
            return nullptr;
        // Built from expectedClass, which is what lets the template overload static_cast the
        // result to T.
        std::unique_ptr<QObject> component = CreateObjectByRtti(&expectedClass);
        JSONToObject(&json->toObject(), component.get());
        return component;
    } catch (...) {
        // When JSONToObject throws halfway, the unique_ptr has already destroyed the partly filled
        // object.
        return nullptr;
    }
}

void CopyComponentToClipboard(const QString &format, const QObject &component)
{
    const QByteArray bytes = ComponentToBytes(component);
    GetClipboard()->SetFormatData(format, bytes, QString::fromUtf8(bytes));
}

std::unique_ptr<QObject> PasteComponentFromClipboard(const QString &format, const QMetaObject &expectedClass)
{
    // One pointer serves the check and the read, so both ask the same clipboard object.
    std::shared_ptr<IClipboard> clipboard = GetClipboard();
    if (!clipboard->HasFormat(format))
        return nullptr;
    return BytesToComponent(clipboard->GetFormatData(format), expectedClass);
}

namespace clip_objects {
void initialize()
{
    RegisterClass<TClipObjects>();
}
} // namespace clip_objects

} // namespace vmx
