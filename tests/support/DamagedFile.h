#pragma once
// Damages database files the way a failing disk or an interrupted copy would, and tells which
// page of a b-tree holds each of its entries, so that a test knows which rows remain readable.
// Works on the bytes of the file alone; the library is not involved.
#include <QString>

#include <vector>

namespace testing_support {

struct TreePages
{
    // For every entry of the tree in key order, the page it is stored on (an inner page of an
    // index tree stores entries too).
    std::vector<int> EntryPages;
    std::vector<int> InnerPages; // in the order a walk from the root meets them
    int PageSize = 0;
};

// The layout of the b-tree whose root is Root in a sound file.
TreePages ReadTreePages(const QString &FileName, int Root);

// The number of cells the header of Page says it holds.
int PageCellCount(const QString &FileName, int Page);

// Overwrites Page with noise that no reader can take for a page of a tree. FromByte keeps
// the first bytes (the file header on the first page). PageSize 0: as the header says (an
// encrypted file's header does not say).
void OverwritePage(const QString &FileName, int Page, int FromByte = 0, int PageSize = 0);

// Writes the bytes of page From over page To, as a misdirected write of a disk does.
void CopyPage(const QString &FileName, int From, int To);

// Cuts the file to Size bytes.
void TruncateFile(const QString &FileName, qint64 Size);

} // namespace testing_support
