#include "app/core/Failure.h"

namespace inkfold {

const char *Failure::what() const noexcept
{
    _what = text().toStdString();
    return _what.c_str();
}

const ContextTooLong &ContextTooLong::instance()
{
    static const ContextTooLong shared;
    return shared;
}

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
