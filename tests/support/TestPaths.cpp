/*
 * Turns path macros set by the build into strings, without checking that the files exist.
 */
#include "TestPaths.h"

namespace testing_support::paths {

QString sourceDir() { return QStringLiteral(TAVIRO_PATH_SOURCE_DIR); }
QString cipherLibrary() { return QStringLiteral(TAVIRO_PATH_SQLCIPHER_LIBRARY); }
QString sqliteShell() { return QStringLiteral(TAVIRO_PATH_SQLITE_SHELL); }
QString testExtension() { return QStringLiteral(TAVIRO_PATH_TEST_EXTENSION); }
QString tinyExtension(const char *name)
{
    // Adjacent literals join at compile time, so the macro must expand to a quoted string;
    // "doubler" gives that folder plus "/doubler.so".
    return QStringLiteral(TAVIRO_PATH_TINY_EXTENSIONS "/") + QLatin1String(name) + QStringLiteral(".so");
}
QString coreTestData() { return QStringLiteral(TAVIRO_PATH_SOURCE_DIR "/tests/core/data"); }
QString glyphList() { return QStringLiteral(TAVIRO_PATH_SOURCE_DIR "/libs/vmx/ui/glyphs/glyphs.txt"); }
QString cCompiler() { return QStringLiteral(TAVIRO_PATH_C_COMPILER); }
QString systemTestHelper() { return QStringLiteral(TAVIRO_PATH_SYSTEM_TEST_HELPER); }

} // namespace testing_support::paths
