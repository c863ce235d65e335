#pragma once
// Schema objects travel between open databases through the clipboard as a small container:
// the database they come from (its alias and its file) and their names. The container is
// written as the JSON form of objects under a clipboard format of our own.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {

// The clipboard format of the container; the system clipboard offers it as the MIME type
// "application/x-taviro-schema-objects".
QString SchemaObjectsClipboardFormat();

class TClipObjects : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseAlias READ DatabaseAlias WRITE SetDatabaseAlias)
    Q_PROPERTY(QString DatabaseFile READ DatabaseFile WRITE SetDatabaseFile)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
public:
    Q_INVOKABLE explicit TClipObjects(QObject *parent = nullptr) : QObject(parent) {}

    const QString &DatabaseAlias() const { return m_databaseAlias; }
    void SetDatabaseAlias(const QString &value) { m_databaseAlias = value; }
    // An alias names a database only inside one window: the file tells two databases of the
    // same alias apart.
    const QString &DatabaseFile() const { return m_databaseFile; }
    void SetDatabaseFile(const QString &value) { m_databaseFile = value; }
    // One object name per item, in the order they were selected.
    const QStringList &Items() const { return m_items; }
    void SetItems(const QStringList &value) { m_items = value; }
    void AddItem(const QString &name) { m_items.append(name); }

private:
    QString m_databaseAlias;
    QString m_databaseFile;
    QStringList m_items;
};

// The object's class and published properties as UTF-8 JSON text.
QByteArray ComponentToBytes(const QObject &component);
// A new object of exactly that class read from the bytes; nullptr for empty bytes, bytes that
// are not such an object's JSON form, or an object of another class. Never raises: clipboard
// bytes come from any program.
std::unique_ptr<QObject> BytesToComponent(const QByteArray &bytes, const QMetaObject &expectedClass);

// Replaces the clipboard's content with the component's bytes under the format.
void CopyComponentToClipboard(const QString &format, const QObject &component);
// The component read from the clipboard's bytes of the format; nullptr when the clipboard
// lacks the format or its bytes do not read as an object of that class.
std::unique_ptr<QObject> PasteComponentFromClipboard(const QString &format, const QMetaObject &expectedClass);

template <class T>
std::unique_ptr<T> PasteComponentFromClipboard(const QString &format)
{
    std::unique_ptr<QObject> read = PasteComponentFromClipboard(format, T::staticMetaObject);
    return std::unique_ptr<T>(static_cast<T *>(read.release()));
}

namespace clip_objects {
// Registers the container's class by name.
void initialize();
} // namespace clip_objects

} // namespace vmx
