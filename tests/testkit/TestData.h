#pragma once
// Files committed in the repository that tests read (golden texts, expectation tables, the
// message table, the legal bundle). They are found through the source folder compiled into
// the test programs, so a build folder anywhere, inside the checkout or not, finds them.

#include <QByteArray>
#include <QString>

namespace inkfold::test {

// Absolute path of `relative` (e.g. "assets/legal/bundle.json") in the repository:
// INKFOLD_SOURCE_DIR when set in the environment, else the folder the tests were built from.
// Fails the calling test when the file is missing.
QString sourcePath(const QString &relative);
// Absolute path of `relative` (e.g. "support/data/x.json") under the repository's tests/
// folder, found the same way.
QString testDataPath(const QString &relative);
// The file's bytes, exactly as committed.
QByteArray readTestData(const QString &relative);

} // namespace inkfold::test
