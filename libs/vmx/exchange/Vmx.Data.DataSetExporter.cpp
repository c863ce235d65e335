#include "Vmx.Data.DataSetExporter.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DataSetData.h"

#include <QIODevice>
#include <QSaveFile>

#include <charconv>
#include <cmath>

namespace vmx {

// ---- TExportStream ---------------------------------------------------------------------------

TExportStream::TExportStream(QIODevice *device) : m_device(device)
{
    if (m_device)
        m_buffer.reserve(FlushSize + 4096);
}

void TExportStream::Flush()
{
    if (!m_device || m_buffer.isEmpty())
        return;
    const qint64 written = m_device->write(m_buffer);
    if (written != m_buffer.size())
        throw Exception(QStringLiteral("Cannot write the exported data: %1").arg(m_device->errorString()));
    m_buffer.resize(0);
}

// ---- TDataSetExporter ------------------------------------------------------------------------

TBaseDataSetExporter::~TBaseDataSetExporter() = default;

namespace {

// Bound grids do not follow the cursor while the rows are read, and follow it again whatever
// happens.
class TControlsDisabled
{
public:
    explicit TControlsDisabled(TDataSet &dataSet) : m_dataSet(dataSet) { m_dataSet.DisableControls(); }
    ~TControlsDisabled() { m_dataSet.EnableControls(); }
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

private:
    TDataSet &m_dataSet;
};

bool IsIntegerType(TFieldType type)
{
    static constexpr TFieldTypes types{ftSmallint, ftInteger, ftWord,     ftAutoInc,
                                       ftLargeint, ftLongWord, ftShortint, ftByte};
    return types.contains(type);
}

bool IsRealType(TFieldType type)
{
    static constexpr TFieldTypes types{ftFloat, ftCurrency, ftSingle, ftExtended, ftBCD, ftFMTBcd};
    return types.contains(type);
}

bool IsDateTimeType(TFieldType type)
{
    static constexpr TFieldTypes types{ftDate, ftTime, ftDateTime, ftTimeStamp};
    return types.contains(type);
}

bool IsBinaryType(TFieldType type)
{
    static constexpr TFieldTypes types{ftBlob, ftGraphic, ftBytes, ftVarBytes, ftTypedBinary};
    return types.contains(type);
}

} // namespace

void TDataSetExporter::Export(TExportStream &stream)
{
    if (!DataSet)
        return;
    if (FieldNames.isEmpty())
        for (const auto &field : DataSet->Fields())
            if (field->FieldKind() == fkData && field->Visible())
                FieldNames << field->FieldName();
    m_fields.clear();
    for (const QString &name : std::as_const(FieldNames))
        m_fields.push_back(DataSet->FieldByName(name));
    m_dlDataSet = dynamic_cast<TDLDataSet *>(DataSet);

    BeginExport(stream);
    try {
        WriteHeader(stream);
        TControlsDisabled disabled(*DataSet);
        const bool byNumbers = !RecordNumbers.empty();
        const bool byBookmarks = !byNumbers && !Bookmarks.isEmpty();
        const size_t count = byNumbers ? RecordNumbers.size() : size_t(Bookmarks.size());
        size_t index = 0;
        if (byNumbers)
            MoveToRecord(RecordNumbers[0]);
        else if (byBookmarks)
            DataSet->GotoBookmark(Bookmarks[0]);
        else
            DataSet->First();
        qint64 written = 0;
        while (byNumbers || byBookmarks ? index < count : !DataSet->Eof()) {
            WriteRecord(stream, written);
            ++index;
            if (byNumbers) {
                if (index < count)
                    MoveToRecord(RecordNumbers[index]);
            } else if (byBookmarks) {
                if (index < count)
                    DataSet->GotoBookmark(Bookmarks[qsizetype(index)]);
            } else {
                DataSet->Next();
            }
            ++written;
            if (written % ProgressStep == 0 && OnProgress)
                OnProgress(*this, written);
        }
        if (OnProgress)
            OnProgress(*this, written);
    } catch (...) {
        // The failure is the one to report: a second one while closing the document would hide it.
        try {
            EndExport(stream);
        } catch (...) {
        }
        throw;
    }
    EndExport(stream);
}

void TDataSetExporter::Export(QIODevice &device)
{
    TExportStream stream(&device);
    try {
        Export(stream);
    } catch (...) {
        // What was written before the failure reaches the device, as it would have unbuffered.
        try {
            stream.Flush();
        } catch (...) {
        }
        throw;
    }
    stream.Flush();
}

void TDataSetExporter::Export(QByteArray &bytes)
{
    bytes.clear();
    TExportStream stream;
    try {
        Export(stream);
    } catch (...) {
        bytes = std::move(stream.Bytes());
        throw;
    }
    bytes = std::move(stream.Bytes());
}

void TDataSetExporter::ExportToFile(const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    Export(file);
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void TDataSetExporter::MoveToRecord(int recNo)
{
    const int distance = recNo - DataSet->RecNo();
    if (distance == 1)
        DataSet->Next();
    else if (m_dlDataSet)
        m_dlDataSet->SetRecNo(recNo);
    else
        DataSet->MoveBy(distance);
    // A number past the rows would leave the cursor where it was and write that row again.
    if (m_dlDataSet && DataSet->RecNo() != recNo)
        throw EDatabaseError(QStringLiteral("Record %1 not found").arg(recNo));
}

Value TDataSetExporter::StoredValue(const TField *field, bool wholeBlob)
{
    const auto loadWhole = [&] {
        if (m_dlDataSet && !m_dlDataSet->HasFullData(field) && !m_dlDataSet->RequestFullData(field))
            throw EDatabaseError(QStringLiteral("Could not load data for field %1").arg(field->FieldName()));
    };
    if (TDLSQLiteRecData *record = AsSQLiteRecData(TDLDataSet::GetActiveRecData(DataSet))) {
        const int storage = record->GetStorageClass(field);
        if (storage >= scInteger && storage <= scBlob) {
            if (storage == scBlob && wholeBlob) {
                loadWhole();
                record = AsSQLiteRecData(TDLDataSet::GetActiveRecData(DataSet));
            }
            return record->GetActualValue(field);
        }
        if (storage == scNull)
            return Value::null();
    }
    if (field->IsNull())
        return Value::null();
    const TFieldType type = field->DataType();
    if (IsIntegerType(type))
        return Value(field->AsLargeInt());
    if (IsRealType(type))
        return Value(field->AsFloat());
    if (type == ftBoolean)
        return Value(field->AsBoolean());
    if (IsDateTimeType(type))
        return Value::fromDateTime(field->AsDateTime());
    if (IsBinaryType(type)) {
        if (!wholeBlob)
            return Value(QByteArray());
        loadWhole();
        return Value(field->AsBytes());
    }
    return Value(field->AsString());
}

// ---- Value texts -----------------------------------------------------------------------------

void AppendInteger(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

void AppendReal(QByteArray &out, double value)
{
    if (std::isinf(value)) {
        out.append(value > 0 ? "9e999" : "-9e999");
        return;
    }
    char digits[40];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const qsizetype size = result.ptr - digits;
    out.append(digits, size);
    // "3" would read back as an integer; a real value stays real.
    if (std::isfinite(value) && std::find_if(digits, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
        out.append(".0");
}

} // namespace vmx
