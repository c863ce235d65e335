#pragma once
// Files written beside the window: silent saves that must not hold the window up while a busy
// disk syncs. One writer thread takes them in the order they were queued, so two writes of one
// file land in that order; a synchronous save of a file first takes its queued writes out of the
// way, so an older queued copy never lands over a newer one.
#include <QByteArray>
#include <QFileDevice>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace queued_writes {

// Writes bytes to fileName (replacing it atomically, its folder created) on the writer thread.
// A failure is logged. Done then runs on the window's thread, unless context (an object of that
// thread) is gone by then, with whether the file was written.
void Queue(const QString &fileName, const QByteArray &bytes, std::optional<QFileDevice::Permissions> permissions,
           QObject *context, std::function<void(bool written)> done);
// For a synchronous save of fileName, whose bytes are newer than any queued for it: drops the
// queued writes of fileName not yet begun (their done answers false) and blocks until the one
// under way, if any, has ended. A save of one file never waits behind the writes of others.
void Supersede(const QString &fileName);
// Blocks until every queued write has ended.
void WaitForAll();

} // namespace queued_writes
