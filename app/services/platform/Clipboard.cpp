/*
 * Forwards text to and from the application clipboard; when QGuiApplication gives no clipboard,
 * setText does nothing and text() returns an empty string.
 */
#include "app/services/platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace inkfold {

void SystemClipboard::setText(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString SystemClipboard::text() const
{
    auto *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace inkfold
