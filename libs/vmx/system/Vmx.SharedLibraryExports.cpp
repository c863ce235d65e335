#include "Vmx.SharedLibraryExports.h"

#include "Vmx.System.FileTools.h"

#include <QFile>

#include <elf.h>
#include <link.h>

#include <cstring>

namespace vmx {

namespace {

// The headers of this process's own kind (ElfW picks the 32- or 64-bit layout), since only such
// a library could be loaded into it.
using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#else
constexpr int kMachine = -1; // not checked
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

constexpr unsigned char kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// A read-only view of the file in which every range is checked before it is read, so that a
// damaged or hostile file can make the reader give up but never read outside the file.
class Bytes
{
public:
    Bytes(const uchar *data, qint64 size) : m_data(data), m_size(quint64(size)) {}

    bool holds(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }

    template <class T>
    bool read(quint64 offset, T &out) const
    {
        if (!holds(offset, sizeof(T)))
            return false;
        std::memcpy(&out, m_data + offset, sizeof(T));
        return true;
    }

    // The zero-terminated text at Offset inside the table [tableOffset, tableOffset + tableSize).
    bool text(quint64 tableOffset, quint64 tableSize, quint64 offset, QString &out) const
    {
        if (!holds(tableOffset, tableSize) || offset >= tableSize)
            return false;
        const char *begin = reinterpret_cast<const char *>(m_data + tableOffset + offset);
        const void *end = std::memchr(begin, 0, tableSize - offset);
        if (!end)
            return false;
        out = QString::fromUtf8(begin, static_cast<const char *>(end) - begin);
        return true;
    }

private:
    const uchar *m_data;
    quint64 m_size;
};

bool readExports(const Bytes &file, QSet<QString> &exports)
{
    Ehdr header;
    if (!file.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder
        || header.e_type != ET_DYN || (kMachine >= 0 && header.e_machine != kMachine)
        || header.e_shentsize != sizeof(Shdr))
        return false;

    const auto section = [&](quint64 index, Shdr &out) {
        return index < header.e_shnum && file.read(header.e_shoff + index * sizeof(Shdr), out);
    };
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Shdr symbols;
        if (!section(i, symbols))
            return false;
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        Shdr names;
        if (symbols.sh_entsize != sizeof(Sym) || !section(symbols.sh_link, names)
            || !file.holds(symbols.sh_offset, symbols.sh_size))
            return false;
        for (quint64 offset = 0; offset + sizeof(Sym) <= symbols.sh_size; offset += sizeof(Sym)) {
            Sym symbol;
            file.read(symbols.sh_offset + offset, symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)
                || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            QString name;
            if (file.text(names.sh_offset, names.sh_size, symbol.st_name, name) && !name.isEmpty())
                exports.insert(name);
        }
        return true;
    }
    return false;
}

} // namespace

bool ReadSharedLibraryExports(const QString &fileName, QSet<QString> &exports)
{
    exports.clear();
    // A file the process holds open (a database, say) is read through the descriptor it holds:
    // mapping it would open one of its own and close it, which drops SQLite's locks on it.
    if (FileHeldOpen(fileName)) {
        QByteArray bytes;
        try {
            bytes = ReadFileBytes(fileName);
        } catch (const EFileError &) {
            return false;
        }
        const bool read = bytes.size() >= qsizetype(sizeof(Ehdr))
                          && readExports(Bytes(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()), exports);
        if (!read)
            exports.clear();
        return read;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(sizeof(Ehdr)))
        return false;
    const uchar *data = file.map(0, file.size());
    if (!data)
        return false;
    const bool read = readExports(Bytes(data, file.size()), exports);
    file.unmap(const_cast<uchar *>(data));
    if (!read)
        exports.clear();
    return read;
}

} // namespace vmx
