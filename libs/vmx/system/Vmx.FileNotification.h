#pragma once
// Tells its owner, on the owner's thread, that a folder or one file has changed. A thread of
// its own waits for the system's notices; a burst of them becomes one OnChanged.
#include <QFlags>
#include <QString>

#include <functional>
#include <memory>

namespace vmx {

enum TVmxFileNotifyOption : unsigned {
    foNotifyFilename = 0x1,
    foNotifyDirname = 0x2,   // not used when watching one file
    foNotifyAttributes = 0x4,
    foNotifySize = 0x8,
    foNotifyLastWrite = 0x10,
    foNotifyLastAccess = 0x20,
    foNotifyCreation = 0x40,
    foNotifySecurity = 0x100, // not used when watching one file
};
Q_DECLARE_FLAGS(TVmxFileNotifyOptions, TVmxFileNotifyOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVmxFileNotifyOptions)

// What one-file watching compares; all zero for a missing file. Times in nanoseconds.
struct FileSnapshot
{
    bool Exists = false;
    qint64 Size = 0;
    quint32 Attributes = 0; // the mode bits
    qint64 LastWriteTime = 0;
    qint64 CreationTime = 0; // 0 where the file system does not keep it
    qint64 LastAccessTime = 0;
    bool operator==(const FileSnapshot &) const = default;
};

FileSnapshot TakeFileSnapshot(const QString &fileName);

// Takes a new snapshot; the file has changed when its existence differs or a field that the
// filter selects differs. On a change the new snapshot replaces the old one.
bool FileChanged(const QString &fileName, TVmxFileNotifyOptions filter, FileSnapshot &snapshot);

class TVmxFileNotification
{
public:
    // Watches nothing yet. Lives on the thread that creates it, which must run an event loop.
    TVmxFileNotification();
    virtual ~TVmxFileNotification();
    TVmxFileNotification(const TVmxFileNotification &) = delete;
    TVmxFileNotification &operator=(const TVmxFileNotification &) = delete;

    // Runs on the owner's thread; an exception goes to the process-wide handler.
    const std::function<void()> &OnChanged() const { return m_onChanged; }
    void SetOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

    // Settings take effect at the next Start.
    TVmxFileNotifyOptions Options() const { return m_options; }
    void SetOptions(TVmxFileNotifyOptions options) { m_options = options; }
    bool Subtree() const { return m_subtree; }
    void SetSubtree(bool subtree) { m_subtree = subtree; }
    // A folder or one file: setting one to a new value clears the other.
    const QString &Directory() const { return m_directory; }
    void SetDirectory(const QString &directory);
    const QString &FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName);

    // True between Start and Stop, also when the system refused the watch (that is logged).
    bool Enabled() const;
    void SetEnabled(bool enabled);
    void Start();
    // Blocks until the watching thread has ended; no OnChanged follows.
    void Stop();

protected:
    // Calls OnChanged.
    virtual void Changed();

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::function<void()> m_onChanged;
    TVmxFileNotifyOptions m_options = foNotifyFilename | foNotifyDirname | foNotifyLastWrite;
    bool m_subtree = false;
    QString m_directory;
    QString m_fileName;
};

} // namespace vmx
