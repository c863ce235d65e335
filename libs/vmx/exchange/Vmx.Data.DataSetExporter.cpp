#include "Vmx.Data.DataSetExporter.h"

#include "Vmx.DataSet.h"
#include "Vmx.SQLite3.DataSetData.h"
#include "Vmx.System.FileTools.h"

#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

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

void TDataSetExporter::PrepareFields()
{
    if (FieldNames.isEmpty())
        for (const auto &field : DataSet->Fields())
            if (field->FieldKind() == fkData && field->Visible())
                FieldNames << field->FieldName();
    m_fields.clear();
    for (const QString &name : std::as_const(FieldNames))
        m_fields.push_back(DataSet->FieldByName(name));
    m_dlDataSet = dynamic_cast<TDLDataSet *>(DataSet);
}

namespace {
// Rows written before the size of a whole export in memory is estimated from them.
constexpr qint64 SizeSampleRows = 256;
// The most memory reserved on such an estimate.
constexpr qsizetype MaxSizeHint = qsizetype(1) << 30;
} // namespace

qsizetype ExportTogether(std::span<const TExportPart> parts, std::exception_ptr &failure)
{
    failure = nullptr;
    if (parts.empty() || !parts.front().Exporter->DataSet)
        return qsizetype(parts.size());
    TDataSetExporter &lead = *parts.front().Exporter;
    TDataSet *const dataSet = lead.DataSet;
    for (const TExportPart &part : parts)
        if (part.Exporter->DataSet != dataSet || part.Exporter->RecordNumbers != lead.RecordNumbers
            || part.Exporter->Bookmarks != lead.Bookmarks)
            throw Exception(QStringLiteral("Exports written together must write the same rows"));

    // The parts before Active write on; a failure moves it back to the part that raised it.
    qsizetype active = 0;
    const auto stopFrom = [&](qsizetype from, std::exception_ptr error) {
        // Those that began close their documents: a second failure while closing would hide
        // the first.
        for (qsizetype i = from; i < active; ++i) {
            try {
                parts[size_t(i)].Exporter->EndExport(*parts[size_t(i)].Stream);
            } catch (...) {
            }
        }
        active = std::min(active, from);
        failure = std::move(error);
    };

    for (const TExportPart &part : parts) {
        try {
            part.Exporter->PrepareFields();
            part.Exporter->BeginExport(*part.Stream);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        ++active;
        try {
            part.Exporter->WriteHeader(*part.Stream);
        } catch (...) {
            stopFrom(active - 1, std::current_exception());
            break;
        }
    }

    const auto reportProgress = [&](qint64 written) {
        for (qsizetype i = 0; i < active; ++i) {
            TDataSetExporter &exporter = *parts[size_t(i)].Exporter;
            if (!exporter.OnProgress)
                continue;
            try {
                exporter.OnProgress(exporter, written);
            } catch (...) {
                stopFrom(i, std::current_exception());
            }
        }
    };
    try {
        TControlsDisabled disabled(*dataSet);
        const std::vector<int> &recordNumbers = lead.RecordNumbers;
        const QList<QByteArray> &bookmarks = lead.Bookmarks;
        const bool byNumbers = !recordNumbers.empty();
        const bool byBookmarks = !byNumbers && !bookmarks.isEmpty();
        const size_t count = byNumbers ? recordNumbers.size() : size_t(bookmarks.size());
        size_t index = 0;
        if (active > 0) {
            if (byNumbers)
                lead.MoveToRecord(recordNumbers[0]);
            else if (byBookmarks)
                dataSet->GotoBookmark(bookmarks[0]);
            else
                dataSet->First();
        }
        qint64 written = 0;
        while (active > 0 && (byNumbers || byBookmarks ? index < count : !dataSet->Eof())) {
            for (qsizetype i = 0; i < active; ++i) {
                try {
                    parts[size_t(i)].Exporter->WriteRecord(*parts[size_t(i)].Stream, written);
                } catch (...) {
                    stopFrom(i, std::current_exception());
                }
            }
            ++index;
            if (byNumbers) {
                if (index < count)
                    lead.MoveToRecord(recordNumbers[index]);
            } else if (byBookmarks) {
                if (index < count)
                    dataSet->GotoBookmark(bookmarks[qsizetype(index)]);
            } else {
                dataSet->Next();
            }
            ++written;
            // The rows written so far tell the size of the whole: reserved once, the outputs
            // grow without copying themselves over and over.
            if (written == SizeSampleRows && count > size_t(2 * SizeSampleRows))
                for (qsizetype i = 0; i < active; ++i) {
                    TExportStream &stream = *parts[size_t(i)].Stream;
                    const double perRow = double(stream.Bytes().size()) / double(written);
                    // Large first rows must not ask for more than the output could need: the
                    // estimate is a hint, and the buffer grows past it as before.
                    const double estimate = std::min(perRow * double(count) * 1.05 + 4096, double(MaxSizeHint));
                    try {
                        stream.Reserve(qsizetype(estimate));
                    } catch (const std::bad_alloc &) {
                    }
                }
            if (written % TDataSetExporter::ProgressStep == 0)
                reportProgress(written);
        }
        reportProgress(written);
    } catch (...) {
        // The walk itself failed: no export reached its end.
        stopFrom(0, std::current_exception());
    }

    const qsizetype closing = active;
    for (qsizetype i = 0; i < closing; ++i) {
        try {
            parts[size_t(i)].Exporter->EndExport(*parts[size_t(i)].Stream);
        } catch (...) {
            failure = std::current_exception();
            active = i;
            // Those after it close too; their documents are not handed on.
            for (qsizetype j = i + 1; j < closing; ++j) {
                try {
                    parts[size_t(j)].Exporter->EndExport(*parts[size_t(j)].Stream);
                } catch (...) {
                }
            }
            break;
        }
    }
    return active;
}

void TDataSetExporter::Export(TExportStream &stream)
{
    const TExportPart part{this, &stream};
    std::exception_ptr failure;
    ExportTogether({&part, 1}, failure);
    if (failure)
        std::rethrow_exception(failure);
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
    CheckFileFreeToReplace(fileName);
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
    // Asked for every value: the cast made when the export began serves while the dataset is
    // the same one.
    const auto activeRecord = [&] {
        return AsSQLiteRecData(m_dlDataSet && static_cast<TDataSet *>(m_dlDataSet) == DataSet
                                   ? m_dlDataSet->GetActiveRecData()
                                   : TDLDataSet::GetActiveRecData(DataSet));
    };
    if (TDLSQLiteRecData *record = activeRecord()) {
        const int storage = record->GetStorageClass(field);
        if (storage >= scInteger && storage <= scBlob) {
            // A long text the page left out is always written whole; a blob when asked.
            if (storage == scBlob ? wholeBlob : storage == scText) {
                loadWhole();
                record = activeRecord();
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
