/*
 * Builds failures that keep one text in both UTF-8 and QString form, and turns any captured
 * exception back into text, with a Failure's own text taking precedence over what().
 */
#include "app/support/Failure.h"

namespace inkfold {

Failure::Failure(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}

Failure::Failure(const std::string &what) : std::runtime_error(what), _text(QString::fromStdString(what)) {}

QString failureText(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const Failure &f) {
        return f.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace inkfold
