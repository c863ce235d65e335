/*
 * Keeps the records of a dataset as one byte array and one set of flags per field, and converts
 * between typed values and those little-endian bytes. A field is first turned into an index by the
 * store (GetFieldIndex); that index then picks the flags and the bytes in the record, which ReadAt
 * decodes and SetField encodes. Non-empty blob values that pass through StoreRaw or LoadBuffer are
 * reported to one global cache, which adds up their sizes and, over its limit, calls back into the
 * older records to drop what can be loaded again. The cache holds plain pointers to records, so a
 * record takes itself off the list when it is destroyed or recycled. Blobs are counted only
 * between TBlobCache::Create and Destroy; records work without the cache too.
 */
#include "Vmx.DataSet.Data.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.DataSet.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace vmx {

// A field of this name carries the record's own index: SetIndex fills it, and SetField and its
// typed siblings return without touching it.
const QString RowNumberFieldName = QStringLiteral("{57B7525E-9944-428E-A7B5-2C932F2035E7}");

namespace {

constexpr qint64 SignatureLive = 8876956587;
constexpr qint64 SignatureDestroyed = 9767956752;

// Null before Create and after Destroy, so the records test it before each use.
TBlobCache *g_blobCache = nullptr;

// The array's first byte is the lowest, so a short array fills the low end and the missing high
// bytes stay zero. maxSize must not exceed sizeof(T), or the copy would run past the buffer.
template <class T>
T readLittleEndian(const QByteArray &bytes, int maxSize)
{
    // Up to maxSize bytes are copied into a zeroed value; longer arrays give 0.
    if (bytes.isEmpty() || bytes.size() > maxSize)
        return 0;
    unsigned char buf[sizeof(T)] = {};
    std::memcpy(buf, bytes.constData(), size_t(bytes.size()));
    return qFromLittleEndian<T>(buf);
}

// The result has the full width of T whatever the value: 5 as a qint32 gives the four bytes 05 00
// 00 00.
template <class T>
QByteArray writeLittleEndian(T value)
{
    QByteArray out(int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian<T>(value, out.data());
    return out;
}

// Only these two types count towards the blob cache. Memo texts do not, however long they are.
bool isBlobType(TFieldType t)
{
    return t == ftBlob || t == ftGraphic;
}

[[noreturn]] void rangeError()
{
    throw EDatabaseError(QStringLiteral("Range check error"));
}

// Arrays up to this size keep their storage when a record is emptied: stores refill the same
// records window after window, and most values are small.
constexpr qsizetype KeptCapacity = 256;

// Leaves the array empty either way. Storage of up to 256 bytes that no other array shares is kept
// for the next value; larger storage is released, and a shared array is only let go, so its other
// holders keep their bytes.
void clearBytes(QByteArray &bytes)
{
    if (bytes.isDetached() && bytes.capacity() <= KeptCapacity)
        bytes.resize(0);
    else
        bytes = QByteArray();
}

// Sizes the array for a value of size bytes and answers where they go. A small value goes
// into the array's own storage, which grows as needed and is kept for the next value; an array
// still shared with another record is replaced, never changed under its reader, and so is one
// for a large value (its storage is not worth keeping).
char *prepareBytes(QByteArray &bytes, qsizetype size)
{
    // Null tells the caller that there is nothing to copy; the array is already emptied.
    if (size <= 0) {
        clearBytes(bytes);
        return nullptr;
    }
    if (bytes.isDetached() && size <= KeptCapacity)
        bytes.resize(size);
    else
        bytes = QByteArray(size, Qt::Uninitialized);
    return bytes.data();
}

} // namespace

// ---- Raw encodings --------------------------------------------------------------------------

QString BytesToAnsiString(const QByteArray &bytes)
{
    // Latin-1 gives each byte the character of the same number, so any byte array survives the way
    // to text and back.
    return QString::fromLatin1(bytes);
}

// Exact only for characters up to U+00FF; those above have no Latin-1 byte and are lost.
QByteArray AnsiStringToBytes(const QString &text)
{
    return text.toLatin1();
}

namespace {

// Characters of a text stored as little-endian UTF-16 bytes; an odd last byte is a character
// of its own.
qsizetype StoredTextLength(const QByteArray &bytes)
{
    // Three bytes give 1 + 1 = 2 characters.
    return bytes.size() / 2 + (bytes.size() % 2);
}

// Precondition: out already has StoredTextLength(bytes) characters, since the text is written into
// its storage and not appended.
void ReadStoredText(const QByteArray &bytes, QString &out)
{
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype i = 0;
    // The stored order is the machine's own on little-endian machines: a text of megabytes is
    // then one copy, not a loop over its characters.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // Only whole pairs are copied at once, which leaves an odd last byte to the loop below.
        // With three bytes i becomes 1, and the loop runs once for the character made of the third
        // byte.
        i = bytes.size() / 2;
        std::memcpy(dst, src, size_t(i) * 2);
    }
    for (; i < out.size(); ++i) {
        const unsigned lo = src[2 * i];
        // The high byte of an odd last character lies past the end of the array and counts as 0.
        const unsigned hi = 2 * i + 1 < bytes.size() ? src[2 * i + 1] : 0;
        dst[i] = char16_t(lo | (hi << 8));
    }
}

} // namespace

QString BytesToString(const QByteArray &bytes)
{
    QString out(StoredTextLength(bytes), Qt::Uninitialized);
    ReadStoredText(bytes, out);
    return out;
}

// The bytes are split off by value, so the stored order is the same on any machine: U+0140 becomes
// 40 01.
QByteArray StringToBytes(const QString &text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        dst[2 * i] = static_cast<unsigned char>(src[i] & 0xFF);
        dst[2 * i + 1] = static_cast<unsigned char>(src[i] >> 8);
    }
    return out;
}

// Stops at the first zero character, which is not stored. A null pointer gives a null array, just
// as "no text".
QByteArray WideTextToBytes(const char16_t *zeroTerminated)
{
    if (!zeroTerminated)
        return QByteArray();
    qsizetype n = 0;
    while (zeroTerminated[n])
        ++n;
    return StringToBytes(QString(reinterpret_cast<const QChar *>(zeroTerminated), n));
}

// True needs exactly one byte that is not zero; an empty array or a longer one reads as false.
bool BytesToBoolean(const QByteArray &bytes)
{
    return bytes.size() == 1 && bytes[0] != 0;
}

QByteArray BooleanToBytes(bool value)
{
    return QByteArray(1, value ? 1 : 0);
}

// Read unsigned and then cast, so FF FF FF FF gives -1. A shorter array is not sign-extended: a
// single FF gives 255.
qint32 BytesToInteger(const QByteArray &bytes)
{
    return static_cast<qint32>(readLittleEndian<quint32>(bytes, 4));
}

QByteArray IntegerToBytes(qint32 value)
{
    return writeLittleEndian<qint32>(value);
}

// Accepts the four bytes of an Integer as well, but without their sign: FF FF FF FF reads as
// 4294967295, not -1.
qint64 BytesToInt64(const QByteArray &bytes)
{
    return static_cast<qint64>(readLittleEndian<quint64>(bytes, 8));
}

QByteArray Int64ToBytes(qint64 value)
{
    return writeLittleEndian<qint64>(value);
}

// Unlike the integers, a double has no shorter form that could be widened, so a length other than
// eight gives 0. The bits are copied over, not converted as a number.
double BytesToFloat(const QByteArray &bytes)
{
    if (bytes.size() != 8)
        return 0;
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

QByteArray FloatToBytes(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return writeLittleEndian<quint64>(bits);
}

double BytesToDateTime(const QByteArray &bytes)
{
    return BytesToFloat(bytes);
}

QByteArray CardinalToBytes(quint32 value)
{
    return writeLittleEndian<quint32>(value);
}


// ---- Validity marker ------------------------------------------------------------------------

namespace data {

TValidObject::TValidObject() : FSignature(SignatureLive) {}

TValidObject::~TValidObject()
{
    FSignature = SignatureDestroyed;
}

// Only the live mark passes. The three errors tell an object already destroyed from memory that is
// still zero and from memory holding something else.
void TValidObject::CheckValid() const
{
    if (FSignature == SignatureLive)
        return;
    if (FSignature == SignatureDestroyed)
        throw EVmxError(QStringLiteral("Error 223. Accessing destroyed object."));
    if (FSignature == 0)
        throw EVmxError(QStringLiteral("Error 224. Accessing uninitialized object."));
    throw EVmxError(QStringLiteral("Error 225. Accessing uninitialized object."));
}

} // namespace data

TBookmarkData::~TBookmarkData() = default;

// Settles the cases that need no look inside a bookmark: equal bytes give 0, and an empty bookmark
// sorts before one with content. On false the result is left unset and the caller must compare the
// contents itself.
bool CompareTrivialBookmarks(const QByteArray &bookmark1, const QByteArray &bookmark2, int &result)
{
    if (bookmark1 == bookmark2)
        result = 0;
    else if (bookmark1.isEmpty())
        result = -1;
    else if (bookmark2.isEmpty())
        result = 1;
    else
        return false;
    return true;
}

// ---- TDLRecData -----------------------------------------------------------------------------

TDLRecData::TDLRecData(TDLDataSetData *store, TBookmarkDataClass bookmarkClass)
    : FDataSetData(store)
{
    if (!store || !bookmarkClass)
        throw EVmxError(QStringLiteral("A record needs its store and its bookmark class"));
    // Sized once, from the store's field count at this moment; an index from the store is a place
    // in both vectors.
    FFlags.resize(size_t(store->FieldCount()));
    FRawData.resize(size_t(store->FieldCount()));
    TDLRecData::Init();
    // Made last, so that the bookmark's maker is handed a record whose fields are already sized
    // and cleared.
    FBookmarkData = bookmarkClass(this);
}

// The cache would otherwise keep a pointer to freed memory. If the cache went first, Destroy has
// already cleared the flag.
TDLRecData::~TDLRecData()
{
    if (m_inBlobCache && g_blobCache)
        g_blobCache->Remove(this);
}

// The one way from a field to a place in the vectors. A field the store does not know comes back
// as -1 and raises the range error here, so callers may index without a check of their own.
int TDLRecData::FieldIndex(const TField *field) const
{
    CheckValid();
    const int i = FDataSetData->GetFieldIndex(field);
    if (i < 0 || i >= FieldCount())
        rangeError();
    return i;
}

bool TDLRecData::IsRowNumber(int index) const
{
    return index == FDataSetData->RowNumberIndex();
}

void TDLRecData::Init()
{
    std::fill(FFlags.begin(), FFlags.end(), quint8(0));
    for (QByteArray &raw : FRawData)
        clearBytes(raw);
}

// The row number is written past the setters, which refuse that field, and without rfModified, so
// that numbering a record does not look like an edit.
void TDLRecData::SetIndex(qint64 value)
{
    FIndex = value;
    const int rn = FDataSetData->RowNumberIndex();
    if (rn >= 0 && rn < FieldCount()) {
        FRawData[size_t(rn)] = Int64ToBytes(value);
        FFlags[size_t(rn)] |= rfHasData | rfFullData;
    }
}

// The bytes are taken over as they are, with no conversion, so both fields must use the same
// encoding. The flags come along: a null stays null, and a value not yet loaded stays marked as
// such.
void TDLRecData::CopyField(const TDLRecData &source, const TField *field, const TField *sourceField)
{
    const int to = FieldIndex(field);
    const int from = source.FieldIndex(sourceField);
    FFlags[size_t(to)] = source.FFlags[size_t(from)] | rfModified;
    FRawData[size_t(to)] = source.FRawData[size_t(from)];
}

QByteArray TDLRecData::GetNativeData(const TField *field)
{
    return FRawData[size_t(FieldIndex(field))];
}

// Leaves rfHasData alone: a field that was null still reads as null until SetHasData says
// otherwise.
void TDLRecData::SetNativeData(const TField *field, const QByteArray &value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    StoreRaw(i, value);
    FFlags[size_t(i)] |= rfModified;
}

// Copies by position, so both records must have the same number of fields in the same order; only
// the number is checked. The index and the bookmark stay this record's own.
void TDLRecData::Assign(const TDLRecData &buffer)
{
    CheckValid();
    buffer.CheckValid();
    if (buffer.FieldCount() != FieldCount())
        rangeError();
    for (size_t i = 0; i < FFlags.size(); ++i) {
        FFlags[i] = buffer.FFlags[i] | rfModified;
        // A row copied back to the buffer it came from (Resync after a post) already shares
        // its bytes: the assignment would only count the reference up and down again.
        if (!FRawData[i].isSharedWith(buffer.FRawData[i]))
            FRawData[i] = buffer.FRawData[i];
    }
}

// Copies by name, for records of different datasets. Fields that this store or its dataset does
// not know are skipped, and a closed source copies nothing.
void TDLRecData::CopyFrom(const TDLRecData &buffer)
{
    CheckValid();
    TDLDataSet *source = buffer.FDataSetData->DataSet();
    TDLDataSet *target = FDataSetData->DataSet();
    if (!source || !source->Active())
        return;
    for (const auto &f : source->Fields()) {
        const int to = FDataSetData->GetFieldIndex(f.get());
        if (to < 0)
            continue;
        if (TField *targetField = target->FindField(f->FieldName()))
            CopyField(buffer, targetField, f.get());
    }
}

bool TDLRecData::GetField(const TField *field, Value *value)
{
    return ReadAt(FieldIndex(field), field->DataType(), value);
}

// With a null value this only answers whether the field has one, which is how GetHasData-like
// questions are asked without decoding. The row number counts as present even before SetIndex has
// run.
bool TDLRecData::ReadAt(int i, TFieldType type, Value *value) const
{
    const bool has = IsRowNumber(i) || (FFlags[size_t(i)] & rfHasData);
    if (!has || !value)
        return has;
    const QByteArray &raw = FRawData[size_t(i)];
    switch (type) {
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
        // The text is decoded straight into the value's own buffer, sized first, which saves a
        // temporary string for each cell read.
        ReadStoredText(raw, value->textBuffer(StoredTextLength(raw)));
        break;
    case ftInteger:
        *value = Value(BytesToInteger(raw));
        break;
    case ftBoolean:
        *value = Value(BytesToBoolean(raw));
        break;
    case ftFloat:
    case ftCurrency:
        *value = Value(BytesToFloat(raw));
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        *value = Value::fromDateTime(BytesToDateTime(raw));
        break;
    case ftLargeint:
        *value = Value(BytesToInt64(raw));
        break;
    case ftGuid:
        *value = Value(GUIDToBytes(BytesToGUID(raw)));
        break;
    case ftBlob:
    case ftGraphic:
        *value = Value(raw);
        break;
    default:
        throw EVmxError(QStringLiteral("Field type %1 does not reach a record").arg(FieldTypeName(type)));
    }
    return true;
}

// The encodings here must mirror those in ReadAt, case by case, or a value would not read back as
// it was written.
void TDLRecData::SetField(const TField *field, const Value *value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    if (!value || value->isEmpty()) {
        // A null is marked as full data: there are no bytes left to fetch for it.
        FFlags[size_t(i)] = quint8((FFlags[size_t(i)] & ~rfHasData) | rfModified | rfFullData);
        FRawData[size_t(i)] = QByteArray();
        return;
    }
    // Encoded on the side first, so that a type without a case raises while the field still holds
    // its old value and flags.
    QByteArray raw;
    switch (field->DataType()) {
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
        raw = StringToBytes(value->toString());
        break;
    case ftInteger:
        raw = IntegerToBytes(value->toInt32());
        break;
    case ftBoolean:
        raw = BooleanToBytes(value->toBool());
        break;
    case ftFloat:
    case ftCurrency:
        raw = FloatToBytes(value->toDouble());
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        raw = DateTimeToBytes(value->toDateTime());
        break;
    case ftLargeint:
        raw = Int64ToBytes(value->toInt64());
        break;
    case ftGuid:
        raw = value->toBytes();
        // Bytes that are not a GUID's sixteen are stored as the null GUID, so the stored length
        // stays the same.
        if (raw.size() != 16)
            raw = GUIDToBytes(QUuid());
        break;
    case ftBlob:
    case ftGraphic:
        raw = value->toBytes();
        break;
    default:
        throw EVmxError(QStringLiteral("Field type %1 does not reach a record").arg(FieldTypeName(field->DataType())));
    }
    // The flags go first because StoreRaw may make the cache drop blobs at once, this record's
    // included, and DiscardBlobs spares only fields marked modified. Set afterwards, a new blob
    // larger than the limit would be lost while it is stored.
    FFlags[size_t(i)] |= rfHasData | rfModified;
    StoreRaw(i, raw);
}

QByteArray TDLRecData::GetBlobData(const TField *field)
{
    return FRawData[size_t(FieldIndex(field))];
}

// Neither rfModified nor rfHasData changes: the bytes count as loaded, not as edited, so the cache
// may drop them again.
void TDLRecData::SetBlobData(const TField *field, const QByteArray &value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    StoreRaw(i, value);
}

void TDLRecData::UpdateBookmark(qint64 curRec)
{
    FBookmarkData->UpdateBookmark(curRec);
}

bool TDLRecData::GetHasData(const TField *field) const
{
    const int i = FieldIndex(field);
    return IsRowNumber(i) || (FFlags[size_t(i)] & rfHasData);
}

// Only the flag changes. Clearing it hides the value but keeps its bytes.
void TDLRecData::SetHasData(const TField *field, bool value)
{
    const int i = FieldIndex(field);
    FFlags[size_t(i)] = value ? quint8(FFlags[size_t(i)] | rfHasData) : quint8(FFlags[size_t(i)] & ~rfHasData);
}

// False means that the bytes held are not the value, which has still to be loaded; see LoadEmpty
// and DiscardData.
bool TDLRecData::GetFullData(const TField *field) const
{
    return FFlags[size_t(FieldIndex(field))] & rfFullData;
}

void TDLRecData::SetFullData(const TField *field, bool value)
{
    const int i = FieldIndex(field);
    FFlags[size_t(i)] = value ? quint8(FFlags[size_t(i)] | rfFullData) : quint8(FFlags[size_t(i)] & ~rfFullData);
}

bool TDLRecData::GetModified(const TField *field) const
{
    return FFlags[size_t(FieldIndex(field))] & rfModified;
}

void TDLRecData::SetModified(const TField *field, bool value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    FFlags[size_t(i)] = value ? quint8(FFlags[size_t(i)] | rfModified) : quint8(FFlags[size_t(i)] & ~rfModified);
}

// Also ends the protection that edited blobs have from DiscardBlobs.
void TDLRecData::ClearModifiedFlag()
{
    CheckValid();
    for (quint8 &f : FFlags)
        f = quint8(f & ~rfModified);
}

QByteArray TDLRecData::GetRawData(const TField *field) const
{
    return FRawData[size_t(FieldIndex(field))];
}

// Unlike the other setters this one writes the row number field too, and it leaves rfHasData and
// rfModified as they are.
void TDLRecData::SetRawData(const TField *field, const QByteArray &value)
{
    StoreRaw(FieldIndex(field), value);
}

void TDLRecData::SetData(const TField *field, const void *buffer, qint64 size)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    StoreRaw(i, buffer && size > 0 ? QByteArray(static_cast<const char *>(buffer), size) : QByteArray());
}

// The common end of the setters. It marks the bytes as complete but not as present or modified,
// which is the caller's part. An empty blob is not reported, so the cache's total may stay too
// high for a while, which DiscardOldBlobs allows for.
void TDLRecData::StoreRaw(int index, const QByteArray &value)
{
    FRawData[size_t(index)] = value;
    FFlags[size_t(index)] |= rfFullData;
    if (g_blobCache && isBlobType(FDataSetData->FieldTypeAt(index)) && !value.isEmpty())
        g_blobCache->Add(this);
}

// A null buffer counts as size 0, whatever size says: the field then has a value, and that value
// is empty.
void TDLRecData::LoadData(int index, const void *buffer, qsizetype size)
{
    if (char *bytes = LoadBuffer(index, buffer ? size : 0))
        std::memcpy(bytes, buffer, size_t(size));
}

// For loaders that know the index already; it is only asserted. The storage is not initialized, so
// the caller must fill all size bytes. A size of 0 answers null, yet the field still counts as
// having a value.
char *TDLRecData::LoadBuffer(int index, qsizetype size)
{
    CheckValid();
    Q_ASSERT(index >= 0 && index < FieldCount());
    char *bytes = prepareBytes(FRawData[size_t(index)], size);
    FFlags[size_t(index)] |= rfHasData | rfFullData;
    if (g_blobCache && size > 0 && isBlobType(FDataSetData->FieldTypeAt(index)))
        g_blobCache->Add(this);
    return bytes;
}

// Tells two kinds of "no bytes" apart. With hasData there is a value that is still to be loaded,
// so rfFullData goes; without it the field is a complete null, so rfFullData is set and rfHasData
// goes.
void TDLRecData::LoadEmpty(int index, bool hasData)
{
    CheckValid();
    Q_ASSERT(index >= 0 && index < FieldCount());
    clearBytes(FRawData[size_t(index)]);
    quint8 &flags = FFlags[size_t(index)];
    flags = hasData ? quint8((flags & ~rfFullData) | rfHasData) : quint8((flags & ~rfHasData) | rfFullData);
}

// Readies the record for another row. It leaves the cache's list first, so that its next blob
// enters as the newest and not at the age of the old row.
void TDLRecData::Recycle()
{
    CheckValid();
    if (m_inBlobCache && g_blobCache)
        g_blobCache->Remove(this);
    Init();
    FIndex = 0;
    FBookmarkFlag = bfCurrent;
}

// rfHasData stays, so the field still reports a value, while the missing rfFullData says that it
// must be loaded again. The cache is not told.
void TDLRecData::DiscardData(const TField *field)
{
    const int i = FieldIndex(field);
    FRawData[size_t(i)] = QByteArray();
    FFlags[size_t(i)] = quint8(FFlags[size_t(i)] & ~rfFullData);
}

void TDLRecData::DiscardBlobs()
{
    CheckValid();
    for (int i = 0; i < FieldCount(); ++i) {
        // An edited blob not yet posted exists only here and could not be loaded again.
        if (!isBlobType(FDataSetData->FieldTypeAt(i)) || (FFlags[size_t(i)] & rfModified))
            continue;
        FRawData[size_t(i)] = QByteArray();
        FFlags[size_t(i)] = quint8(FFlags[size_t(i)] & ~rfFullData);
    }
}

// Counts the bytes held now. An array shared by two records counts in both.
qint64 TDLRecData::TotalBlobSize() const
{
    qint64 total = 0;
    for (int i = 0; i < FieldCount(); ++i)
        if (isBlobType(FDataSetData->FieldTypeAt(i)))
            total += FRawData[size_t(i)].size();
    return total;
}

QString TDLRecData::GetAsString(const TField *field) const
{
    return BytesToString(FRawData[size_t(FieldIndex(field))]);
}

// An empty text is stored as a value, not as null, and rfModified is left alone; SetField differs
// in both.
void TDLRecData::SetAsString(const TField *field, const QString &value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    FFlags[size_t(i)] |= rfHasData;
    StoreRaw(i, StringToBytes(value));
}

bool TDLRecData::GetAsBoolean(const TField *field) const
{
    return BytesToBoolean(FRawData[size_t(FieldIndex(field))]);
}

void TDLRecData::SetAsBoolean(const TField *field, bool value)
{
    const int i = FieldIndex(field);
    if (IsRowNumber(i))
        return;
    FFlags[size_t(i)] |= rfHasData;
    StoreRaw(i, BooleanToBytes(value));
}

int TDLRecData::CompareTo(TDLRecData &dest, const TField *field)
{
    // A null value pointer asks only whether there is a value, without decoding it.
    const int has = GetField(field, nullptr) ? 1 : 0;
    const int destHas = dest.GetField(field, nullptr) ? 1 : 0;
    // A null sorts before a value: null against a value gives 0 - 1 = -1, and two nulls give 0
    // without a look at their bytes.
    if (has != destHas || !has)
        return has - destHas;
    Value a, b;
    switch (field->DataType()) {
    case ftInteger:
        GetField(field, &a);
        dest.GetField(field, &b);
        return CompareInteger(a.toInt32(), b.toInt32());
    case ftLargeint:
        GetField(field, &a);
        dest.GetField(field, &b);
        return CompareInt64(a.toInt64(), b.toInt64());
    case ftBoolean:
        GetField(field, &a);
        dest.GetField(field, &b);
        return CompareBoolean(a.toBool(), b.toBool());
    case ftFloat:
    case ftCurrency:
        GetField(field, &a);
        dest.GetField(field, &b);
        return CompareDouble(a.toDouble(), b.toDouble());
    case ftDate:
    case ftTime:
    case ftDateTime:
        GetField(field, &a);
        dest.GetField(field, &b);
        return CompareDateTime(a.toDouble(), b.toDouble());
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
        // Text compares by UTF-16 code units; its little-endian bytes would put U+0140
        // before "A".
        GetField(field, &a);
        dest.GetField(field, &b);
        return a.toString().compare(b.toString());
    default:
        // Of the supported types, GUIDs, blobs and graphics get here.
        return CompareBytes(GetRawData(field), dest.GetRawData(field));
    }
}

// For each field one byte of flags, the length in four bytes and then the value: an Integer takes
// 1 + 4 + 4 = 9 bytes. Neither names nor a field count are written, so the reader must have the
// same fields in the same order.
void TDLRecData::SaveToStream(QIODevice &stream) const
{
    CheckValid();
    for (size_t i = 0; i < FFlags.size(); ++i) {
        const char flag = char(FFlags[i]);
        stream.write(&flag, 1);
        stream.write(writeLittleEndian<qint32>(qint32(FRawData[i].size())));
        stream.write(FRawData[i]);
    }
}

// Reads what SaveToStream wrote. A field is replaced only once it was read in full, but a failure
// further on leaves the earlier fields already changed.
void TDLRecData::LoadFromStream(QIODevice &stream)
{
    CheckValid();
    for (size_t i = 0; i < FFlags.size(); ++i) {
        char flag = 0;
        char len[4];
        if (stream.read(&flag, 1) != 1 || stream.read(len, 4) != 4)
            rangeError();
        const qint32 n = qFromLittleEndian<qint32>(len);
        if (n < 0)
            rangeError();
        const QByteArray raw = stream.read(n);
        if (raw.size() != n)
            rangeError();
        FFlags[i] = quint8(flag);
        FRawData[i] = raw;
    }
    // Bytes left over are an error only for a record without fields; otherwise they may belong to
    // whatever follows in the stream.
    if (!stream.atEnd() && FFlags.empty())
        rangeError();
}

// ---- TDLDataSetData -------------------------------------------------------------------------

TDLDataSetData::TDLDataSetData(TDLDataSet *dataSet) : FDataSet(dataSet)
{
    // The store takes down the fields as they are now, and the indexes given out later rest on
    // this list; fields the dataset gains afterwards are not in it.
    const TFields &fields = static_cast<TDataSet *>(dataSet)->Fields();
    FFieldCount = fields.Count();
    FFieldNames.reserve(size_t(FFieldCount));
    FFieldTypes.reserve(size_t(FFieldCount));
    for (int i = 0; i < FFieldCount; ++i) {
        const TField *f = fields[i];
        FFields.insert(f->FieldName(), i);
        FOwnFields.insert(f, i);
        FOwnFieldList.push_back(f);
        FFieldNames.push_back(f->FieldName());
        FFieldTypes.push_back(f->DataType());
        if (FRowNumberIndex < 0 && SameTextAscii(f->FieldName(), RowNumberFieldName))
            FRowNumberIndex = i;
    }
}

TDLDataSetData::~TDLDataSetData() = default;

// The base store keeps nothing: the record handed over is freed on return, and -1 says that it got
// no place.
int TDLDataSetData::Append(std::unique_ptr<TDLRecData>)
{
    return -1;
}

void TDLDataSetData::Insert(int, std::unique_ptr<TDLRecData>)
{
}

int TDLDataSetData::GetFieldIndex(const TField *field) const
{
    // Identity counts for the dataset's own fields. A field number of 0 wraps to the largest
    // size_t as a hint and fails the bounds test.
    if (field->DataSet() == static_cast<TDataSet *>(FDataSet)) {
        // Every value a post reads or binds is found here: a field's number is most often its
        // place, which one compare confirms.
        if (const size_t hint = size_t(field->FieldNo() - 1); hint < FOwnFieldList.size() && FOwnFieldList[hint] == field)
            return int(hint);
        // A short list is walked, as a few pointer compares cost less than hashing.
        if (FOwnFieldList.size() <= 16) {
            for (size_t i = 0; i < FOwnFieldList.size(); ++i)
                if (FOwnFieldList[i] == field)
                    return int(i);
        }
        const auto it = FOwnFields.constFind(field);
        if (it != FOwnFields.cend())
            return it.value();
    }
    // Fields of another dataset, and own ones not in the list, are found by name; -1 when there is
    // none.
    return FFields.value(field->FieldName(), -1);
}

// ReadAt and SetField have a case for each of these and raise for the others, so a type added here
// needs a case in both.
TFieldTypes TDLDataSetData::BaseSupportedTypes()
{
    return {ftString, ftInteger, ftBoolean, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime,
            ftBlob, ftMemo, ftGraphic, ftWideString, ftLargeint, ftGuid, ftWideMemo};
}

TFieldTypes TDLDataSetData::SupportedTypes() const
{
    return BaseSupportedTypes();
}

// A supported type stays as it is, others go to a wider one: with the base set ftInteger stays,
// while ftSmallint becomes ftLargeint and ftBCD becomes ftFloat. The replacement is not checked
// against the set, so a store with a narrower set must still take these.
TFieldType TDLDataSetData::MapDataType(TFieldType dataType, TFieldTypes supported)
{
    if (supported.contains(dataType))
        return dataType;
    switch (dataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return ftLargeint;
    case ftBCD:
    case ftFMTBcd:
        return ftFloat;
    case ftBytes:
    case ftVarBytes:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftVariant:
        return ftBlob;
    case ftOraClob:
        return ftMemo;
    case ftDataSet:
    case ftInterface:
    case ftIDispatch:
        return ftUnknown;
    default:
        return ftWideString;
    }
}

TFieldType TDLDataSetData::DataTypeToSupportedDataType(TFieldType dataType) const
{
    return MapDataType(dataType, SupportedTypes());
}

// ---- TBlobCache -----------------------------------------------------------------------------

TBlobCache *TBlobCache::Instance()
{
    return g_blobCache;
}

void TBlobCache::Create()
{
    if (!g_blobCache)
        g_blobCache = new TBlobCache();
}

// Records may outlive the cache, so their marks are reset; a stale one would make a later cache
// take them for listed. Gaps left by Remove are null.
void TBlobCache::Destroy()
{
    if (!g_blobCache)
        return;
    for (TDLRecData *r : g_blobCache->FList) {
        if (r) {
            r->m_inBlobCache = false;
            r->m_blobCacheSlot = -1;
        }
    }
    delete g_blobCache;
    g_blobCache = nullptr;
}

bool TBlobCache::Contains(const TDLRecData *record) const
{
    return record->m_inBlobCache;
}

// A record already listed keeps its place: storing another blob in it updates its size but does
// not make it newer. The list's order, oldest first, decides what is dropped.
void TBlobCache::Add(TDLRecData *record)
{
    if (!Enabled)
        return;
    // A store that holds the only copy of its values must never lose them.
    if (!record->DataSetData()->CanReloadData())
        return;
    const qint64 size = record->TotalBlobSize();
    if (!record->m_inBlobCache) {
        record->m_blobCacheSlot = qsizetype(FList.size());
        FList.push_back(record);
        record->m_inBlobCache = true;
        FTotal += size;
    } else {
        // Only the difference is added: a record that grew from 100 to 140 bytes adds 40.
        FTotal += size - record->m_blobCacheSize;
    }
    record->m_blobCacheSize = size;
    FModified = true;
    DiscardOldBlobs();
}

void TBlobCache::Remove(TDLRecData *record)
{
    if (!record->m_inBlobCache)
        return;
    const qsizetype slot = record->m_blobCacheSlot;
    Q_ASSERT(slot >= 0 && slot < qsizetype(FList.size()) && FList[size_t(slot)] == record);
    // A gap instead of an erase keeps the slots of the other records right and the removal
    // independent of the list's length.
    FList[size_t(slot)] = nullptr;
    ++FRemoved;
    record->m_inBlobCache = false;
    record->m_blobCacheSlot = -1;
    // The size noted at the last Add is taken off, not a fresh count, because the record may have
    // lost bytes since then.
    FTotal -= record->m_blobCacheSize;
    record->m_blobCacheSize = 0;
    // Compacting once half the list is gaps keeps both the walk and the moves linear.
    if (FRemoved > 32 && qsizetype(FRemoved) * 2 > qsizetype(FList.size()))
        Compact();
}

// Closes the gaps in place and keeps the order by age. Remove starts it, for instance, at 33 gaps
// in 65 places (66 > 65), but not yet in 66 places.
void TBlobCache::Compact()
{
    size_t kept = 0;
    for (TDLRecData *r : FList) {
        if (!r)
            continue;
        r->m_blobCacheSlot = qsizetype(kept);
        FList[kept++] = r;
    }
    FList.resize(kept);
    FRemoved = 0;
}

void TBlobCache::DiscardOldBlobs()
{
    if (!FModified)
        return;
    FModified = false;
    // Records can lose bytes without telling the cache (a value discarded), so the running
    // total may only be too high: below the limit nothing needs to go.
    if (FTotal <= FLimit)
        return;
    // The walk below dereferences each entry, so the gaps must be gone first.
    Compact();
    // Adds up from the newest record back. With a limit of 100 and sizes 50, 40, 30, 60, oldest
    // first, the sums are 60, 90, 130: the 40 goes over, so it and the 50 are dropped and 90 bytes
    // stay.
    qint64 sum = 0;
    for (size_t i = FList.size(); i-- > 0;) {
        sum += FList[i]->TotalBlobSize();
        if (sum <= FLimit)
            continue;
        // This entry and every older one lose their blobs; an entry that keeps modified
        // values (an edit not yet posted) stays listed so its bytes remain counted.
        std::vector<TDLRecData *> kept(FList.begin() + qsizetype(i) + 1, FList.end());
        std::vector<TDLRecData *> older;
        for (size_t j = 0; j <= i; ++j) {
            TDLRecData *r = FList[j];
            r->DiscardBlobs();
            if (r->TotalBlobSize() > 0) {
                older.push_back(r);
            } else {
                r->m_inBlobCache = false;
                r->m_blobCacheSlot = -1;
                r->m_blobCacheSize = 0;
            }
        }
        // The older entries go back in front, which keeps the list ordered by age. The walk must
        // end here, as its index belonged to the replaced list.
        older.insert(older.end(), kept.begin(), kept.end());
        FList = std::move(older);
        break;
    }
    // Counted afresh from the bytes really held, which also removes the excess the running total
    // had gathered when nothing had to be dropped.
    FTotal = 0;
    for (size_t i = 0; i < FList.size(); ++i) {
        TDLRecData *r = FList[i];
        r->m_blobCacheSlot = qsizetype(i);
        r->m_blobCacheSize = r->TotalBlobSize();
        FTotal += r->m_blobCacheSize;
    }
}

} // namespace vmx
