#pragma once
// Reads the b-tree pages of a database file directly, without the library. The repair uses it
// where SQLite gives up: a tree whose root or an inner page is damaged still has intact leaf
// pages, and the rows on them can be read one page at a time.
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <unordered_map>
#include <optional>
#include <set>
#include <vector>

namespace vmx {

// One value of a stored record; texts keep the file's encoding.
struct TStoredValue
{
    enum TKind { Null, Integer, Float, Text, Blob };
    TKind Kind = Null;
    qint64 Int = 0;
    double Real = 0;
    QByteArray Bytes;
};

struct TStoredRow
{
    qint64 RowID = 0; // tables with a rowid only
    std::vector<TStoredValue> Values;
};

class TSQLitePageReader
{
public:
    // Page kinds as the file marks them.
    enum TPageKind { pkNone = 0, pkIndexInterior = 2, pkTableInterior = 5, pkIndexLeaf = 10, pkTableLeaf = 13 };

    // The keys of a table tree above Lo and up to Hi; an absent bound is no bound.
    struct TKeyRange
    {
        std::optional<qint64> Lo;
        std::optional<qint64> Hi;
        bool Contains(qint64 Key) const { return (!Lo || Key > *Lo) && (!Hi || Key <= *Hi); }
    };

    // What a walk through one tree found.
    struct TTree
    {
        std::vector<int> Leaves;  // readable pages holding entries, in key order
        int UnreadablePages = 0; // pages the tree points to that are not pages of a tree
        // Pages the tree points to again: a damaged pointer that SQLite follows without a
        // word, reading one page's rows twice and another's not at all.
        int RevisitedPages = 0;
        // Pages the end of the file cuts short. SQLite reads the missing part of the last page
        // as zeros and takes each cell there for a row of rowid 0 without a word.
        int CutPages = 0;
        // Leaves of a table tree holding rowids outside the range their parent gives them: a
        // page written over with a copy of another (of this tree or of another table's). SQLite
        // reads their cells as rows of the table without a word; they are none of its rows.
        int MisplacedPages = 0;
        // The key ranges of a table tree whose pages the walk could not read or that point to
        // a page that is not theirs: where the leaves of a lost inner page fit.
        std::vector<TKeyRange> MissingRanges;
        bool Damaged() const { return UnreadablePages > 0 || RevisitedPages > 0 || CutPages > 0 || MisplacedPages > 0; }
    };

    // False when the file cannot be read or is too short to hold a header. The file is read
    // through File, at its own offsets, page by page as it is needed; File must stay open while
    // the reader is used. No descriptor of the file is opened or closed here: the one that
    // File reads through may be the one whose locks a connection of the process relies on.
    bool Open(QIODevice &File);
    // The file's first 100 bytes as they were when it was opened.
    const QByteArray &Header() const { return FHeader; }
    int PageSize() const { return FPageSize; }
    int PageCount() const { return FPageCount; }
    // 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
    int TextEncoding() const { return FEncoding; }
    bool AutoVacuum() const { return FAutoVacuum; }

    // Follows the tree from Root, marking every page it reaches. A page met twice (a loop in a
    // damaged file) is not followed again.
    TTree WalkTree(int Root);
    // Asked before each page a walk follows: a walk through a large file takes seconds, and
    // this is where its caller serves its window. False ends the walk there; what it did not
    // reach is then not known, and the caller is to use nothing of it.
    std::function<bool()> Proceed;
    // Marks the pages of the free list, so that old contents of freed pages do not count as rows.
    void MarkFreePages();
    // Leaf pages of either kind that no walk reached: the remains of trees whose upper pages
    // are lost. Call after every tree of the schema was walked.
    std::vector<int> UnreachedLeaves(TPageKind Kind);
    TPageKind PageKind(int Page);
    // Pairs of leaves of tables that hold the same bytes, each in the range its parent gives
    // it: one is a copy written over another page, and which of them is not known.
    const std::vector<std::pair<int, int>> &TwinLeaves() const { return FTwins; }
    // Takes a page out of the unreached ones: its entries have found their place.
    void Claim(int Page) { Visit(Page); }

    // Decodes the entries of one page (a leaf, or an inner page of an index tree, whose cells
    // hold entries too). Entries that cannot be decoded are counted in Unreadable.
    void ReadEntries(int Page, const std::function<void(const TStoredRow &)> &OnRow, qint64 &Unreadable);
    // The number of values in the first decodable entry of a page; -1 when none decodes.
    int ValueCount(int Page);
    // The entries a page says it holds (a leaf, or an inner page of an index tree), decodable
    // or not; 0 for any other page.
    int EntryCount(int Page);

    QString DecodeText(const QByteArray &Bytes) const;

private:
    struct TPage
    {
        QByteArray Bytes;
        const uchar *Data = nullptr; // the page's bytes; the first page's b-tree header starts at 100
        int Size = 0;                // bytes present (a page cut off by truncation is shorter)
        int Header = 0;              // where the b-tree header starts
    };
    bool Load(int Page, TPage &P);
    // Checks a page's header and cell pointers; answers its kind or pkNone.
    TPageKind Check(int Page, TPage &P);
    int CellCount(const TPage &P) const;
    int CellOffset(const TPage &P, TPageKind Kind, int Cell) const;
    // The payload of the cell at Offset (rowid for table pages), overflow pages followed.
    bool Payload(const TPage &P, TPageKind Kind, int Offset, qint64 &RowID, QByteArray &Bytes, bool Mark);
    bool DecodeRecord(const QByteArray &Bytes, std::vector<TStoredValue> &Values) const;
    void Visit(int Page);
    bool Visited(int Page) const;

    QIODevice *FFile = nullptr;
    QByteArray FHeader;
    qint64 FFileSize = 0;
    int FPageSize = 4096;
    int FUsable = 4096;
    int FPageCount = 0;
    // The pages the header says the file has; more than there are in a file cut short.
    int FHeaderPageCount = 0;
    int FEncoding = 1;
    bool FAutoVacuum = false;
    std::vector<bool> FVisited;
    // Leaves some walk found out of its range: another tree may still hold them as its own.
    std::set<int> FMisplaced;
    // The first leaf of a table walked with each hash of its bytes.
    std::unordered_map<size_t, int> FLeafHashes;
    std::vector<std::pair<int, int>> FTwins;
};

} // namespace vmx
