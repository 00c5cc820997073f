#pragma once
// How a local llama-server is started: the program and its arguments.

#include <QString>
#include <QStringList>

namespace inkfold {

// The arguments of a local server after the program name, in their fixed order. The key is
// not among them: it travels in the environment, where `ps` does not show it.
QStringList localServerArguments(const QString &modelPath, int ctx, int gpuLayers, int port);

// "bundled": the llama-server installed beside the program
// (../libexec/inkfold/llama-b10621/llama-server); anything else is a path with a
// leading tilde resolved.
QString resolveServerExecutable(const QString &configured);

} // namespace inkfold
