#include "app/services/ServerCommandLine.h"

#include "app/services/Storage.h"

#include <QCoreApplication>
#include <QDir>

namespace inkfold {

QStringList localServerArguments(const QString &modelPath, int ctx, int gpuLayers, int port)
{
    return {QStringLiteral("-m"), modelPath,
            QStringLiteral("-c"), QString::number(ctx),
            QStringLiteral("-np"), QStringLiteral("1"),
            QStringLiteral("-ngl"), QString::number(gpuLayers),
            QStringLiteral("--jinja"),
            QStringLiteral("--reasoning"), QStringLiteral("off"),
            QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--no-webui"),
            QStringLiteral("--cache-ram"), QStringLiteral("256")};
}

QString resolveServerExecutable(const QString &configured)
{
    if (configured == QLatin1String("bundled"))
        return QDir::cleanPath(QCoreApplication::applicationDirPath()
                               + QStringLiteral("/../libexec/inkfold/llama-b10621/llama-server"));
    return expandHome(configured);
}

} // namespace inkfold
