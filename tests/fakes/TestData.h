#pragma once
// Files committed under tests/ (golden texts, expectation tables).

#include <QByteArray>
#include <QString>

namespace inkfold::test {

// Absolute path of `relative` (e.g. "support/data/x.json") under the repository's
// tests/ folder: INKFOLD_SOURCE_DIR when set, otherwise found by walking up from
// the test program's folder. Fails the calling test when the file is missing.
QString testDataPath(const QString &relative);
// The file's bytes, exactly as committed.
QByteArray readTestData(const QString &relative);
// Absolute path of `relative` (e.g. "assets/legal/bundle.json") under the repository root,
// found the same way. Fails the calling test when the file is missing.
QString sourcePath(const QString &relative);

} // namespace inkfold::test
