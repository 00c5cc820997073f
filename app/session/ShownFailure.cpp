#include "app/session/ShownFailure.h"

#include "app/services/AppConfig.h"
#include "app/services/DesktopRuntime.h"
#include "app/support/Failure.h"

#include <QRegularExpression>

namespace inkfold {

QString withoutTypePrefix(const QString &text)
{
    // The type names that failures of this program and of the platform's libraries put first:
    // one word ending in "Exception" or "Error", or "Bad state".
    static const QRegularExpression prefix(QStringLiteral("^(?:Bad state|[A-Z][A-Za-z]*(?:Exception|Error)): "));
    QString shown = text;
    // "HttpException: Bad state: ..." loses both.
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = prefix.match(shown);
        if (!m.hasMatch() || m.capturedLength() == shown.size())
            break;
        shown = shown.mid(m.capturedLength());
    }
    return shown;
}

QString asSentence(const QString &text, const QString &uiLanguage)
{
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || !text.back().isLetterOrNumber())
        return text;
    return text + (uiLanguage.startsWith(QLatin1String("zh")) ? QStringLiteral("\u3002") : QStringLiteral("."));
}

QString serverMissingText(const ServerProgramMissing &missing, const AppLocalizations &texts)
{
    const QString todo = missing.searchedPath ? texts.serverProgramMissing() : texts.serverPathMissing();
    const QString where =
        missing.searchedPath ? texts.serverNotOnPath(missing.program) : texts.serverNotFoundAt(missing.program);
    // The file's name is the same in every language.
    return todo + QLatin1Char('\n') + where + QStringLiteral("\nconfig.json: ") + missing.configFile;
}

QString shownFailure(std::exception_ptr failure, const AppLocalizations &texts)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LanesError &) {
        return texts.modelLanesInvalid();
    } catch (const InvalidConfiguration &) {
        return texts.invalidConfiguration();
    } catch (const ServerProgramMissing &missing) {
        return serverMissingText(missing, texts);
    } catch (...) {
        return withoutTypePrefix(failureText(failure));
    }
}

} // namespace inkfold
