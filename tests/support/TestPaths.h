#pragma once
// Files of the source and build trees that tests read, load or start. Their places are compiled
// into one object of the test support only, so that every other test source compiles to the same
// object in any clone of the tree and a clone's build is served by the compiler cache.
#include <QString>

namespace testing_support::paths {

QString sourceDir();
// The key-capable SQLite library that scripts/setup.sh builds.
QString cipherLibrary();
// The sqlite3 shell that scripts/setup.sh builds, whose ".recover" works.
QString sqliteShell();
// The loadable extension built by the data tests.
QString testExtension();
// One of the tiny extensions built for the extension commands ("answer", "doubler",
// "bylength"), as its file name.
QString tinyExtension(const char *name);
// Golden files of the core tests.
QString coreTestData();
// The list of menu and toolbar glyphs of the widget library.
QString glyphList();
// The C compiler of the build, for tests that compile small libraries of their own.
QString cCompiler();
// The small program that system tests start as a second process.
QString systemTestHelper();

} // namespace testing_support::paths
