/*
 * Reads tables and indexes out of SQLite pages by parsing the bytes itself, so that the intact
 * pages of a damaged file still yield rows. Open takes the page size, usable size and encoding
 * from the file header, and everything else depends on them. WalkTree descends from a root, checks
 * each page through Check and records in FVisited what it reached, overflow pages included.
 * UnreachedLeaves offers what is left over in FVisited, so it gives lost leaves only after every
 * tree was walked and MarkFreePages has run. ReadEntries turns a page's cells into rows through
 * CellOffset, Payload and DecodeRecord.
 */
#include "Vmx.SQLitePageReader.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vmx {

namespace {

// Deeper than any tree SQLite builds; a deeper walk is a loop in a damaged file.
constexpr int kMaxDepth = 40;

// Numbers in the file are big-endian and may start at any address. Nothing is bounds-checked here:
// the caller makes sure the bytes are there.
quint16 Get16(const uchar *p)
{
    return qFromBigEndian<quint16>(p);
}

quint32 Get32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// A variable-length integer of the file format; 0 when it runs past End.
int GetVarint(const uchar *p, const uchar *End, qint64 &Value)
{
    // The first eight bytes give seven bits each and the ninth all eight, 64 bits in total. The
    // bytes 0x81 0x00 give 1, then 1 << 7 | 0 = 128, and 2 is returned as the length.
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= End)
            return 0;
        if (i == 8) {
            v = (v << 8) | p[i];
            Value = qint64(v);
            return 9;
        }
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            Value = qint64(v);
            return i + 1;
        }
    }
    return 0;
}

bool IsLeaf(TSQLitePageReader::TPageKind Kind)
{
    return Kind == TSQLitePageReader::pkTableLeaf || Kind == TSQLitePageReader::pkIndexLeaf;
}

qint64 SerialSize(qint64 Type)
{
    static const int sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    // A varint of nine bytes reads as a negative number: no type of a sound record.
    if (Type < 0)
        return -1;
    if (Type < 10)
        return sizes[Type];
    if (Type < 12)
        return -1; // reserved
    // From 12 on the type carries the length, even for blobs and odd for texts: 16 is a blob of 2
    // bytes and 17 a text of 2 bytes.
    return (Type - 12) / 2;
}

} // namespace

bool TSQLitePageReader::Open(QIODevice &File)
{
    FFile = &File;
    FFileSize = File.size();
    if (FFileSize < 100 || !File.seek(0))
        return false;
    FHeader = File.read(100);
    if (FHeader.size() != 100)
        return false;
    const uchar *header = reinterpret_cast<const uchar *>(FHeader.constData());
    // A damaged header leaves the common page size to try.
    const int size = Get16(header + 16) == 1 ? 65536 : Get16(header + 16);
    if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0)
        FPageSize = size;
    const int reserved = header[20];
    // The format asks for at least 480 usable bytes on a page. A reserved count that leaves fewer
    // is taken as damage and ignored.
    FUsable = FPageSize - reserved >= 480 ? FPageSize - reserved : FPageSize;
    // Rounded up, so that a page cut off at the end of the file still counts: 10000 bytes in pages
    // of 4096 make 3 pages, the last with 1808 bytes.
    FPageCount = int((FFileSize + FPageSize - 1) / FPageSize);
    FHeaderPageCount = int(std::min<quint32>(Get32(header + 28), quint32(std::numeric_limits<int>::max())));
    const quint32 encoding = Get32(header + 56);
    FEncoding = encoding >= 1 && encoding <= 3 ? int(encoding) : 1;
    FAutoVacuum = Get32(header + 52) != 0;
    // Page numbers start at 1; the extra element lets them index the vector directly.
    FVisited.assign(size_t(FPageCount) + 1, false);
    // The pointer-map pages of an auto-vacuum file hold no entries.
    if (FAutoVacuum)
        for (qint64 p = 2; p <= FPageCount; p += FUsable / 5 + 1)
            Visit(int(p));
    return true;
}

// Page numbers come straight from pointers in the file, so one out of range is ignored here and
// counts as not visited in Visited.
void TSQLitePageReader::Visit(int Page)
{
    if (Page > 0 && Page <= FPageCount)
        FVisited[size_t(Page)] = true;
}

bool TSQLitePageReader::Visited(int Page) const
{
    return Page > 0 && Page <= FPageCount && FVisited[size_t(Page)];
}

bool TSQLitePageReader::Load(int Page, TPage &P)
{
    if (Page < 1 || Page > FPageCount)
        return false;
    const qint64 start = qint64(Page - 1) * FPageSize;
    // Only the last page can come out shorter than the page size.
    const int size = int(std::min<qint64>(FPageSize, FFileSize - start));
    if (!FFile->seek(start))
        return false;
    P.Bytes = FFile->read(size);
    // A read that fails leaves the page unreadable, as damage would.
    if (P.Bytes.size() != size)
        return false;
    // Data points into P.Bytes, so it holds only as long as P lives and Bytes is left unchanged.
    P.Data = reinterpret_cast<const uchar *>(P.Bytes.constData());
    P.Size = size;
    P.Header = Page == 1 ? 100 : 0;
    // Leaves room for the largest b-tree header, so Check can read the child pointer at offset 8
    // without testing again.
    return P.Size > P.Header + 12;
}

TSQLitePageReader::TPageKind TSQLitePageReader::Check(int Page, TPage &P)
{
    if (!Load(Page, P))
        return pkNone;
    const uchar *h = P.Data + P.Header;
    const int kind = h[0];
    if (kind != pkIndexInterior && kind != pkTableInterior && kind != pkIndexLeaf && kind != pkTableLeaf)
        return pkNone;
    const int headerSize = IsLeaf(TPageKind(kind)) ? 8 : 12;
    const int cells = Get16(h + 3);
    // The start of the cell contents, where 0 stands for 65536. On any smaller page that value is
    // past the usable size and the page is refused below.
    const int content = Get16(h + 5) == 0 ? 65536 : Get16(h + 5);
    // The cell pointers, two bytes each, follow the header. On page 1 as a leaf with 3 cells they
    // end at 100 + 8 + 6 = 114, and contents may not start before that.
    const int pointersEnd = P.Header + headerSize + 2 * cells;
    if (pointersEnd > P.Size || content < pointersEnd || content > FUsable || h[7] > 60)
        return pkNone;
    if (!IsLeaf(TPageKind(kind))) {
        // A child past the end of a file cut short is a lost page of the tree, not a sign that
        // this page is none: its other children are still there.
        const quint32 right = Get32(h + 8);
        if (right < 1 || right > quint32(std::max(FPageCount, FHeaderPageCount)))
            return pkNone;
    }
    return TPageKind(kind);
}

int TSQLitePageReader::CellCount(const TPage &P) const
{
    return Get16(P.Data + P.Header + 3);
}

// Answers -1 for a pointer that leads into the header or the pointer array, or past the bytes
// present, as happens on a page cut short. Callers test for it before they touch the cell.
int TSQLitePageReader::CellOffset(const TPage &P, TPageKind Kind, int Cell) const
{
    const int headerSize = IsLeaf(Kind) ? 8 : 12;
    const int offset = Get16(P.Data + P.Header + headerSize + 2 * Cell);
    const int pointersEnd = P.Header + headerSize + 2 * CellCount(P);
    return offset >= pointersEnd && offset < P.Size && offset < FUsable ? offset : -1;
}

TSQLitePageReader::TPageKind TSQLitePageReader::PageKind(int Page)
{
    TPage p;
    return Check(Page, p);
}

// With Mark set, the overflow pages are marked as visited and Bytes is left alone; otherwise Bytes
// gets the whole payload. RowID is written for table leaves only. On false, Bytes may hold just
// the beginning of the payload.
bool TSQLitePageReader::Payload(const TPage &P, TPageKind Kind, int Offset, qint64 &RowID, QByteArray &Bytes,
                                bool Mark)
{
    const uchar *end = P.Data + std::min(P.Size, FUsable);
    const uchar *p = P.Data + Offset;
    // A cell of an inner index page starts with the page number of its child.
    if (Kind == pkIndexInterior)
        p += 4;
    qint64 size = 0;
    int n = GetVarint(p, end, size);
    // A payload cannot be larger than the whole file, so a damaged length is refused before
    // anything is read by it.
    if (!n || size < 0 || size > qint64(FPageCount) * FUsable)
        return false;
    p += n;
    if (Kind == pkTableLeaf) {
        n = GetVarint(p, end, RowID);
        if (!n)
            return false;
        p += n;
    }
    const qint64 u = FUsable;
    // x is the largest payload kept whole in the cell, m the least that stays there when the rest
    // overflows. With 4096 usable bytes, x is 4061 for a table leaf and 1002 for an index page,
    // and m is 489.
    const qint64 x = Kind == pkTableLeaf ? u - 35 : (u - 12) * 64 / 255 - 23;
    const qint64 m = (u - 12) * 32 / 255 - 23;
    qint64 local = size;
    if (size > x) {
        // The local part is chosen so that the overflow pages are filled exactly, if that part
        // fits. On a table leaf of 4096 usable bytes, a payload of 5000 gives k = 489 + 4511 %
        // 4092 = 908, leaving 4092 for one full page. A payload of 4580 gives k = 4580, more than
        // 4061, so only 489 bytes stay.
        const qint64 k = m + (size - m) % (u - 4);
        local = k <= x ? k : m;
    }
    if (p + local > end || (local < size && p + local + 4 > end))
        return false;
    if (!Mark)
        Bytes = QByteArray(reinterpret_cast<const char *>(p), int(local));
    qint64 have = local;
    quint32 next = local < size ? Get32(p + local) : 0;
    int hops = 0;
    while (have < size) {
        TPage o;
        // The chain must last until the payload is complete. The hop count ends a chain that runs
        // in a circle, and a page cut short is refused because its data would be incomplete.
        if (!next || !Load(int(next), o) || o.Size < FUsable || ++hops > FPageCount)
            return false;
        if (Mark)
            Visit(int(next));
        // An overflow page starts with the number of the next one, which leaves u - 4 bytes for
        // data.
        const qint64 take = std::min<qint64>(size - have, u - 4);
        if (!Mark)
            Bytes.append(reinterpret_cast<const char *>(o.Data + 4), int(take));
        have += take;
        next = Get32(o.Data);
    }
    return true;
}

TSQLitePageReader::TTree TSQLitePageReader::WalkTree(int Root)
{
    TTree tree;
    bool stopped = false;
    const std::function<void(int, int, const TKeyRange &)> walk = [&](int Page, int Depth, const TKeyRange &Range) {
        if (stopped || (Proceed && !Proceed())) {
            // Once set, this makes all the calls still pending in the recursion return at their
            // first test, without asking Proceed again.
            stopped = true;
            return;
        }
        if (Depth > kMaxDepth) {
            ++tree.UnreadablePages;
            tree.MissingRanges.push_back(Range);
            return;
        }
        // A page set aside as misplaced is marked visited, yet it is examined again when another
        // pointer leads to it, since it may be in its right range there.
        if (Visited(Page) && !FMisplaced.count(Page)) {
            ++tree.RevisitedPages;
            tree.MissingRanges.push_back(Range);
            return;
        }
        TPage p;
        const TPageKind kind = Check(Page, p);
        if (kind == pkNone) {
            ++tree.UnreadablePages;
            tree.MissingRanges.push_back(Range);
            return;
        }
        const int cells = CellCount(p);
        // A leaf that is itself the root has no bounds, and nothing can lie outside them.
        if (kind == pkTableLeaf && (Range.Lo || Range.Hi)) {
            // Every rowid of a leaf lies in the range its parent gives it. A page most of whose
            // rows lie outside is a page of other rows written where this one was; a few cells
            // outside among rows inside are damage within the page.
            const uchar *end = p.Data + std::min(p.Size, FUsable);
            int inside = 0, outside = 0;
            for (int i = 0; i < cells; ++i) {
                const int offset = CellOffset(p, kind, i);
                qint64 size = 0, rowid = 0;
                const int n = offset < 0 ? 0 : GetVarint(p.Data + offset, end, size);
                if (!n || !GetVarint(p.Data + offset + n, end, rowid))
                    continue;
                if (Range.Contains(rowid)) {
                    ++inside;
                    continue;
                }
                // Only a cell that reads as a whole row counts: zeros read as rowid 0.
                QByteArray bytes;
                std::vector<TStoredValue> values;
                if (Payload(p, kind, offset, rowid, bytes, false) && DecodeRecord(bytes, values))
                    ++outside;
            }
            // A tie counts as misplaced. With the range above 100 up to 200, rowids 5, 6, 7 and
            // 150 give 3 outside and 1 inside, and the page is set aside.
            if (outside > 0 && outside >= inside) {
                ++tree.MisplacedPages;
                tree.MissingRanges.push_back(Range);
                FMisplaced.insert(Page);
                // Keeps the page out of UnreachedLeaves, although it is not listed among the
                // leaves of this tree.
                Visit(Page);
                return;
            }
        }
        // Marked before its children are walked, so that a pointer back to this page from below is
        // found as a revisit.
        Visit(Page);
        if (p.Size < FPageSize)
            ++tree.CutPages;
        if (kind == pkTableLeaf) {
            // Each page is compared with the first of its hash only: many tables of the same
            // single row hold leaves of the same bytes, and comparing every pair would cost
            // the square of their number.
            const QByteArrayView bytes(p.Bytes);
            const auto [first, added] = FLeafHashes.try_emplace(qHash(bytes), Page);
            TPage twin;
            // Equal hashes only suggest a copy; the bytes decide.
            if (!added && Load(first->second, twin) && QByteArrayView(twin.Bytes) == bytes)
                FTwins.emplace_back(first->second, Page);
        }
        if (kind != pkTableInterior) {
            // Overflow pages belong to the tree: no walk may take them for lost leaves.
            for (int i = 0; i < cells; ++i) {
                const int offset = CellOffset(p, kind, i);
                qint64 rowid = 0;
                QByteArray unused;
                if (offset >= 0)
                    Payload(p, kind, offset, rowid, unused, true);
            }
        }
        // Inner index pages are listed too, since their cells hold entries of their own, and the
        // walk then goes on to their children.
        if (kind != pkTableInterior)
            tree.Leaves.push_back(Page);
        if (IsLeaf(kind))
            return;
        // A table's inner cell holds the largest rowid of the child before it; where one cannot
        // be read, the children after it get the whole range of their parent.
        bool keysRead = kind == pkTableInterior;
        std::optional<qint64> lo = Range.Lo;
        for (int i = 0; i < cells; ++i) {
            const int offset = CellOffset(p, kind, i);
            if (offset < 0 || offset + 4 > p.Size) {
                ++tree.UnreadablePages;
                tree.MissingRanges.push_back(Range);
                keysRead = false;
                continue;
            }
            qint64 key = 0;
            keysRead = keysRead && GetVarint(p.Data + offset + 4, p.Data + p.Size, key);
            // Keys 100 and 200 under an unbounded parent give the children the ranges up to 100,
            // above 100 up to 200, and, for the last child below, above 200. A child number out of
            // range fails in Check and is counted as unreadable.
            walk(int(Get32(p.Data + offset)), Depth + 1, keysRead ? TKeyRange{lo, key} : Range);
            lo = key;
        }
        // The last child has no cell: its number is in the page header, and its range ends where
        // that of the parent does.
        walk(int(Get32(p.Data + p.Header + 8)), Depth + 1, keysRead ? TKeyRange{lo, Range.Hi} : Range);
    };
    walk(Root, 0, TKeyRange{});
    return tree;
}

// The free list is a chain of trunk pages, each with the number of the next trunk, a count, and
// that many numbers of free pages. The chain starts in the header that Open has read.
void TSQLitePageReader::MarkFreePages()
{
    quint32 trunk = Get32(reinterpret_cast<const uchar *>(FHeader.constData()) + 32);
    int hops = 0;
    // The hop count ends a chain that loops.
    while (trunk && trunk <= quint32(FPageCount) && ++hops <= FPageCount) {
        TPage p;
        if (!Load(int(trunk), p) || p.Size < 8)
            return;
        Visit(int(trunk));
        const quint32 count = Get32(p.Data + 4);
        // The count may be damaged, so the bytes present limit it as well: a page of 4096 bytes
        // has room for 1022 numbers.
        for (quint32 i = 0; i < count && 8 + 4 * qint64(i) + 4 <= p.Size; ++i)
            Visit(int(Get32(p.Data + 8 + 4 * i)));
        trunk = Get32(p.Data);
    }
}

std::vector<int> TSQLitePageReader::UnreachedLeaves(TPageKind Kind)
{
    std::vector<int> pages;
    // Page 1 is left out: it is the root of the schema's own tree. When Proceed ends the search,
    // the list covers only the pages before that point.
    for (int page = 2; page <= FPageCount; ++page) {
        if (Visited(page))
            continue;
        if (Proceed && !Proceed())
            break;
        if (PageKind(page) == Kind)
            pages.push_back(page);
    }
    return pages;
}

// Values is replaced only once the whole header has proved consistent; on false it keeps what it
// held before.
bool TSQLitePageReader::DecodeRecord(const QByteArray &Bytes, std::vector<TStoredValue> &Values) const
{
    const uchar *start = reinterpret_cast<const uchar *>(Bytes.constData());
    const uchar *end = start + Bytes.size();
    qint64 headerSize = 0;
    int n = GetVarint(start, end, headerSize);
    // The header length counts its own varint too, so it cannot be smaller than that.
    if (!n || headerSize < n || headerSize > Bytes.size())
        return false;
    std::vector<qint64> types;
    qint64 body = 0;
    for (const uchar *p = start + n; p < start + headerSize;) {
        qint64 type = 0;
        const int k = GetVarint(p, start + headerSize, type);
        const qint64 size = k ? SerialSize(type) : -1;
        if (size < 0)
            return false;
        types.push_back(type);
        body += size;
        p += k;
    }
    // The sizes must add up to exactly the payload, which also turns away most bytes that are no
    // record. The bytes 03 01 11 05 68 69 pass: a header of 3, type 1 with 1 byte and type 17 with
    // 2 make 6, an integer 5 and a text of two bytes. The loop below relies on this and does not
    // check bounds again.
    if (headerSize + body != Bytes.size())
        return false;
    Values.clear();
    const uchar *p = start + headerSize;
    for (qint64 type : types) {
        TStoredValue v;
        const qint64 size = SerialSize(type);
        if (type == 0) {
            v.Kind = TStoredValue::Null;
        } else if (type <= 6) {
            // Starting from -1 extends the sign of short integers: the bytes FF FE give -1, then
            // -2.
            qint64 x = (p[0] & 0x80) ? -1 : 0;
            for (qint64 i = 0; i < size; ++i)
                x = qint64(quint64(x) << 8 | p[i]);
            v.Kind = TStoredValue::Integer;
            v.Int = x;
        } else if (type == 7) {
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = bits << 8 | p[i];
            v.Kind = TStoredValue::Float;
            std::memcpy(&v.Real, &bits, 8);
        } else if (type == 8 || type == 9) {
            v.Kind = TStoredValue::Integer;
            // These two types are the constants 0 and 1 and take no bytes in the body.
            v.Int = type - 8;
        } else {
            v.Kind = type % 2 ? TStoredValue::Text : TStoredValue::Blob;
            v.Bytes = QByteArray(reinterpret_cast<const char *>(p), int(size));
        }
        p += size;
        Values.push_back(std::move(v));
    }
    return true;
}

void TSQLitePageReader::ReadEntries(int Page, const std::function<void(const TStoredRow &)> &OnRow, qint64 &Unreadable)
{
    TPage p;
    const TPageKind kind = Check(Page, p);
    if (kind == pkNone || kind == pkTableInterior)
        return;
    // One row is reused for all entries, so OnRow has to copy what it wants to keep. On index
    // pages RowID stays 0.
    TStoredRow row;
    QByteArray bytes;
    for (int i = 0, cells = CellCount(p); i < cells; ++i) {
        const int offset = CellOffset(p, kind, i);
        if (offset < 0 || !Payload(p, kind, offset, row.RowID, bytes, false) || !DecodeRecord(bytes, row.Values)) {
            // Added to and not reset, so a caller can total it over several pages.
            ++Unreadable;
            continue;
        }
        OnRow(row);
    }
}

int TSQLitePageReader::ValueCount(int Page)
{
    int count = -1;
    qint64 unreadable = 0;
    // Takes the largest number of values among the entries that decode, as rows of one table may
    // be stored with different numbers of them.
    ReadEntries(Page, [&](const TStoredRow &Row) { count = std::max(count, int(Row.Values.size())); }, unreadable);
    return count;
}

int TSQLitePageReader::EntryCount(int Page)
{
    TPage p;
    const TPageKind kind = Check(Page, p);
    // The count comes from the page header; Check has only made sure that this many cell pointers
    // fit on the page.
    return kind == pkNone || kind == pkTableInterior ? 0 : CellCount(p);
}

QString TSQLitePageReader::DecodeText(const QByteArray &Bytes) const
{
    if (FEncoding == 1)
        return QString::fromUtf8(Bytes);
    // Two bytes make one UTF-16 unit, and an odd byte at the end is dropped: 5 bytes give 2 units.
    QString text(Bytes.size() / 2, Qt::Uninitialized);
    const uchar *p = reinterpret_cast<const uchar *>(Bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(FEncoding == 2 ? qFromLittleEndian<quint16>(p + 2 * i) : qFromBigEndian<quint16>(p + 2 * i));
    return text;
}

} // namespace vmx
