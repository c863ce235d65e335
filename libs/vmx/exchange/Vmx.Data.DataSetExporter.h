#pragma once
// Writing the rows of a dataset in a format a subclass chooses: which columns, which rows and
// in which order, when progress is reported. The writers read each value as the dataset stores
// it, so that a value travels unchanged whatever the column's declared type says.
#include "Vmx.Data.Value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <span>
#include <vector>

class QIODevice;

namespace vmx {

class TDataSet;
class TDLDataSet;
class TField;

// Where an export writes: bytes gathered in memory and handed to a device in large pieces, so
// that writers append small pieces cheaply. Without a device everything stays in Bytes().
class TExportStream
{
public:
    explicit TExportStream(QIODevice *device = nullptr);
    void Write(const char *data, qsizetype size)
    {
        m_buffer.append(data, size);
        if (m_device && m_buffer.size() >= FlushSize)
            Flush();
    }
    void Write(const QByteArray &bytes) { Write(bytes.constData(), bytes.size()); }
    void Put(char ch)
    {
        m_buffer.append(ch);
        if (m_device && m_buffer.size() >= FlushSize)
            Flush();
    }
    // Hands the gathered bytes to the device; raises when the device refuses them.
    void Flush();
    // Everything written, while there is no device.
    QByteArray &Bytes() { return m_buffer; }
    // Room for Size bytes in all, while there is no device: a buffer that grows by steps
    // copies what it holds at each step into memory the system must clear first.
    void Reserve(qsizetype size)
    {
        if (!m_device && size > m_buffer.capacity())
            m_buffer.reserve(size);
    }

private:
    static constexpr qsizetype FlushSize = 1 << 20;
    QIODevice *m_device;
    QByteArray m_buffer;
};

class TBaseDataSetExporter
{
public:
    using TExportProgressEvent = std::function<void(TBaseDataSetExporter &sender, qint64 count)>;

    virtual ~TBaseDataSetExporter();

    // Not owned; nothing is written while it is unset.
    TDataSet *DataSet = nullptr;
    // The rows to write by their record numbers (1-based), in this order; used when not empty,
    // ahead of Bookmarks.
    std::vector<int> RecordNumbers;
    // The rows to write by bookmark, in this order; used when not empty.
    QList<QByteArray> Bookmarks;
    // The fields to write in output order; filled with the visible data fields by the first
    // export when empty, and kept between exports.
    QStringList FieldNames;
    // A caller's list that receives warnings; may be unset.
    QStringList *ErrorLog = nullptr;
    // Every 673 rows, and once more with the total at the end.
    TExportProgressEvent OnProgress;
};

class TDataSetExporter;

// An exporter and where it writes, for exports that share one walk over the rows.
struct TExportPart
{
    TDataSetExporter *Exporter = nullptr;
    TExportStream *Stream = nullptr;
};

// The exports of the parts from one walk over the rows: the cursor reaches each row once, and
// every exporter writes it there, in the parts' order. The dataset and the rows are the first
// exporter's; the others must name the same ones. The outcome is that of running the exports
// one after another and stopping at the first that fails: a failure ends the export that
// raised it and every one after it, while those before it write on to their end. Returns how
// many parts, from the first, wrote their whole export; Failure holds the first of the others
// to fail, and is null when none did.
qsizetype ExportTogether(std::span<const TExportPart> parts, std::exception_ptr &failure);

class TDataSetExporter : public TBaseDataSetExporter
{
public:
    // Whether BLOB and picture values carry their data.
    bool IncludeBlobs = true;

    // Writes at the stream's current position.
    void Export(TExportStream &stream);
    void Export(QIODevice &device);
    // Exactly the bytes written, no terminator.
    void Export(QByteArray &bytes);
    // The file is replaced only when the whole export succeeded.
    void ExportToFile(const QString &fileName);

    // Rows between two progress reports.
    static constexpr int ProgressStep = 673;

protected:
    virtual void BeginExport(TExportStream &stream) {}
    virtual void WriteHeader(TExportStream &stream) {}
    virtual void WriteRecord(TExportStream &stream, qint64 recNo) {}
    virtual void EndExport(TExportStream &stream) {}

    // The fields of FieldNames, found by name once per export (a missing name raises).
    const std::vector<TField *> &Fields() const { return m_fields; }
    // The value of the field in the current row as the dataset stores it: SQLite's storage
    // class where the dataset keeps one (a number in a text column stays a number, text in a
    // number column stays text), else the kind of the field's type. WholeBlob: BLOB data is
    // loaded in full first; a value that cannot be raises "Could not load data for field %s"
    // rather than being written cut.
    Value StoredValue(const TField *field, bool wholeBlob);

private:
    friend qsizetype ExportTogether(std::span<const TExportPart> parts, std::exception_ptr &failure);
    // The fields by name, FieldNames first filled with the visible data fields when empty.
    void PrepareFields();
    void MoveToRecord(int recNo);
    TDLDataSet *m_dlDataSet = nullptr;
    std::vector<TField *> m_fields;
};

// ---- Value texts shared by the writers ------------------------------------------------------

// An integer in decimal, appended.
void AppendInteger(QByteArray &out, qint64 value);
// A double in the shortest text that reads back to the same value, with "." and always
// recognisable as a real ("3.0"); the infinities as 9e999 and -9e999, which read back as
// them. The user's locale plays no part.
void AppendReal(QByteArray &out, double value);

} // namespace vmx
