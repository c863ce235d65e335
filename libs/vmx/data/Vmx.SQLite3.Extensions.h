#pragma once
// The records that name SQLite loadable extensions (a library file and its entry point), the
// lists that hold them, and the descriptions of what an extension registers: its SQL functions
// and collations.
#include "Vmx.ObjectList.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace vmx {

class TSQLiteExtension : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(QString EntryPoint MEMBER EntryPoint)
    Q_PROPERTY(bool Auto MEMBER Auto)
public:
    Q_INVOKABLE explicit TSQLiteExtension(QObject *parent = nullptr);

    QString FileName;
    // May be empty.
    QString EntryPoint;
    // Loaded into every connection.
    bool Auto = false;
    // Set only for the driver's automatic extensions: the module and the entry point's address.
    void *ExtensionHandle = nullptr;
    void *EntryPointAddr = nullptr;
};

// An owning list of extension entries without duplicates. File names compare exactly (letter
// case names another file here); entry points compare ignoring letter case, as the loader's
// symbol names are given by users in any case.
class TExtensionList : public QObject, public IObjectList
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionList(QObject *parent = nullptr);
    ~TExtensionList() override;

    int Count() const { return int(m_items.size()); }
    TSQLiteExtension *Items(int index) const;

    // The new index; -1, list unchanged, when an entry with the same file, entry point and Auto
    // is there. The list takes Item over in both cases: a refused Item is freed.
    int Add(TSQLiteExtension *item);
    // Copies file, entry point and Auto of each source entry (no handles, no addresses).
    void Assign(const TExtensionList &source);
    // Auto plays no part.
    TSQLiteExtension *Find(const QString &fileName, const QString &entryPoint) const;
    TSQLiteExtension *FindByEntryPointAddr(const void *entryPointAddr) const;

    // IObjectList: only extension entries are accepted, anything else is "Invalid class typecast".
    void SetItem(int index, QObject *item) override;
    QObject *GetItem(int index) const override { return Items(index); }
    int GetCount() const override { return Count(); }
    int Add(QObject *item) override;
    void Delete(int index) override;
    void Clear() override;

private:
    void checkIndex(int index) const;
    std::vector<std::unique_ptr<TSQLiteExtension>> m_items;
};

// The same content as an observable list, for editors.
class TExtensionListExt : public TVmxObjectList<TSQLiteExtension>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionListExt(QObject *parent = nullptr);
    // Appends a copy of each source entry (no duplicate test), announcing each addition.
    void Assign(const TExtensionList &source);
};

// "UTF-8", "UTF16-LE", "UTF16-BE", "UTF-16" or "ANY" for the text representations 1 to 5;
// "" for anything else, flags added to a representation included.
QString TextRepEncoding(int textRep);

class TSQLiteFunction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString InstallFunction MEMBER InstallFunction)
    Q_PROPERTY(int Args MEMBER Args)
    Q_PROPERTY(QString Encoding READ Encoding)
public:
    Q_INVOKABLE explicit TSQLiteFunction(QObject *parent = nullptr);
    TSQLiteFunction(const QString &name, const QString &installFunction, int textRep, int args);

    QString Encoding() const { return TextRepEncoding(TextRep); }

    QString Name;
    // The SQLite routine through which the function was registered.
    QString InstallFunction;
    int Args = 0;
    // The representation argument of the registration, flags included.
    int TextRep = 0;
};

class TSQLiteCollation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString InstallFunction MEMBER InstallFunction)
    Q_PROPERTY(QString Encoding READ Encoding)
public:
    Q_INVOKABLE explicit TSQLiteCollation(QObject *parent = nullptr);
    TSQLiteCollation(const QString &name, const QString &installFunction, int textRep);

    QString Encoding() const { return TextRepEncoding(TextRep); }

    QString Name;
    QString InstallFunction;
    int TextRep = 0;
};

class TSQLiteFunctionList : public TVmxObjectList<TSQLiteFunction>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteFunctionList(QObject *parent = nullptr);
};

class TSQLiteCollationList : public TVmxObjectList<TSQLiteCollation>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteCollationList(QObject *parent = nullptr);
};

// Display order of functions and collations: by name, ordinal (upper-case letters first).
void SortByName(TSQLiteFunctionList &list);
void SortByName(TSQLiteCollationList &list);

// What one extension is to one database: loaded or automatic, and what it registers.
class TSQLiteExtensionInfo : public QObject
{
    Q_OBJECT
    // Published in the order the extensions grid shows them.
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(QString EntryPoint MEMBER EntryPoint)
    Q_PROPERTY(bool Auto MEMBER Auto)
    Q_PROPERTY(bool Loaded MEMBER Loaded)
public:
    Q_INVOKABLE explicit TSQLiteExtensionInfo(QObject *parent = nullptr);
    TSQLiteExtensionInfo(const QString &fileName, const QString &entryPoint, bool isAuto, bool loaded);
    ~TSQLiteExtensionInfo() override;

    TSQLiteFunctionList &Functions() { return *m_functions; }
    const TSQLiteFunctionList &Functions() const { return *m_functions; }
    TSQLiteCollationList &Collations() { return *m_collations; }
    const TSQLiteCollationList &Collations() const { return *m_collations; }

    QString FileName;
    bool Auto = false;
    QString EntryPoint;
    // Loaded into the database in question.
    bool Loaded = false;

private:
    std::unique_ptr<TSQLiteFunctionList> m_functions;
    std::unique_ptr<TSQLiteCollationList> m_collations;
};

// Makes the entry classes known by name to the JSON reader (from vmx::data::initialize).
void RegisterExtensionClasses();

} // namespace vmx
