#pragma once
// The start-up splash: the about box as a frameless stay-on-top window, centred on the monitor
// where the main window will open, shown while the main window is built.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <optional>

class QWidget;

namespace taviro {

// The parameters of the program's command line, without the program itself.
QStringList CommandLineParameters();

// Makes the splash, hidden, unless a parameter is "-ns" in any letter case.
void MakeSplash(const QStringList &Parameters = CommandLineParameters());
// Shows it and lets it paint once; it keeps that picture while start-up blocks the loop.
void ShowSplash();
// Frees it and logs who closed it, once.
void CloseSplash(const QString &Caller);
// The splash made and not yet closed, or null.
QWidget *SplashForm();

// Where a splash of that size goes: centred on the monitor nearest to the normal bounds of the
// stored placement text; none for an empty or damaged text or without monitors.
std::optional<QPoint> SplashPosition(const QString &Placement, const QList<QRect> &Monitors, const QSize &FormSize);
// Centres Form on the monitor nearest to the main window's stored placement; leaves it where
// it is without a usable placement.
void PlaceSplash(QWidget *Form);

namespace splash_screen {
// Serves the core's splash interface with these functions.
void initialize();
// Frees a splash still open.
void finalize();
} // namespace splash_screen

} // namespace taviro
