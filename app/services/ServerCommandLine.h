#pragma once
// How a local llama-server is started: the program and its arguments.

#include <QString>
#include <QStringList>

#include <optional>

namespace inkfold {

// The arguments of a local server after the program name, in their fixed order. The key is
// not among them: it travels in the environment, where `ps` does not show it.
QStringList localServerArguments(const QString &modelPath, int ctx, int gpuLayers, int port);

// The setting a run uses: "/opt/homebrew/bin/llama-server", which a former installation
// may name, reads as "bundled" when that file is gone; any other value as it stands.
QString serverSettingForRun(const QString &configured);

// Where a packaged build installs llama-server: ../libexec/inkfold/llama-b10621/llama-server
// from the program's folder.
QString bundledServerPath();

// What "bundled" names on Linux, where no distribution packages llama-server and Inkfold
// ships none: `besideProgram` when it is an executable file, else the first executable
// file called llama-server in the folders of `searchPath` (a PATH value), with that
// folder's path as written. Empty and relative entries are passed over: they would name
// a program by the working folder of whoever started Inkfold. None when neither exists.
std::optional<QString> findBundledServer(const QString &besideProgram, const QString &searchPath);

// "bundled": the program the last search found (the first call searches), else the path
// beside the program; the answer holds until searchServerExecutable runs again, so every
// server start of a run uses the same file. Anything else is a path with a leading tilde
// resolved.
QString resolveServerExecutable(const QString &configured);

// Searches PATH again for what "bundled" names and keeps the answer; then as
// resolveServerExecutable. The runtime check calls it, so a llama-server installed while
// the setup screen waits is found by its Retry.
QString searchServerExecutable(const QString &configured);

} // namespace inkfold
