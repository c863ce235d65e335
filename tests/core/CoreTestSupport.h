#pragma once
// Small helpers of the core tests.
#include "Vmx.NotifyPropertyChanged.h"

#include <QObject>
#include <QStringList>

// Records the change notices of one observable object, in order.
class NoticeRecorder : public QObject
{
public:
    explicit NoticeRecorder(vmx::TNotifyPropertyChanged &source) : m_source(source)
    {
        source.AddObserver(vmx::TPropertyChangedEvent(this, &NoticeRecorder::changed));
    }
    ~NoticeRecorder() override { m_source.RemoveObserver(vmx::TPropertyChangedEvent(this, &NoticeRecorder::changed)); }

    int count(const QString &name) const { return int(names.count(name)); }

    QStringList names;

private:
    void changed(QObject *, const QString &name) { names.append(name); }
    vmx::TNotifyPropertyChanged &m_source;
};

// A new database file made by the statements, through the process's SQLite library.
void MakeDatabase(const QString &fileName, const QStringList &statements = {});
// Runs statements on the file through a connection of its own, as another program would.
void WriteFromOutside(const QString &fileName, const QStringList &statements);
