#pragma once
// What the picture-taking programs share: the dark palette they wear with --dark, and taking
// one picture of a window once it has painted.
#include "Vmx.BarManager.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace shots {

inline QPalette darkPalette()
{
    return *vmx::LookAndFeelPalette(vmx::DarkPaletteName);
}

inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Saves what the widget shows now.
inline bool save(QWidget &widget, const QString &file)
{
    const bool saved = widget.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

// Shows the window, saves its picture once it has painted, and hides it again.
inline bool shoot(QWidget &widget, const QString &file)
{
    widget.show();
    settle();
    const bool saved = save(widget, file);
    widget.hide();
    return saved;
}

// Where one run puts its pictures, and the ending of their file names.
struct TShotRun
{
    QDir folder;
    QString suffix;
};

// Reads the command line every picture-taking program takes, <folder> [--dark], and dresses
// the application for it; nothing, after printing the usage, when the folder is missing.
inline std::optional<TShotRun> startShots(const char *program)
{
    QApplication::setApplicationName(QStringLiteral("Taviro"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <folder> [--dark]\n", program);
        return std::nullopt;
    }
    const bool dark = args.contains(QStringLiteral("--dark"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark)
        QApplication::setPalette(darkPalette());
    QDir().mkpath(args[1]);
    return TShotRun{QDir(args[1]), dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")};
}

} // namespace shots
