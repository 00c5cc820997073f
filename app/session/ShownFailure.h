#pragma once
// What a screen shows of a failure, in the UI language. The failures it has words for (the
// configuration's lane rules and ranges, a missing server program) read from the catalogue;
// any other shows its own text without the developer's type word in front of it
// ("HttpException: connection failed" shows "connection failed"). Logs and records keep the
// failure's own text.

#include "app/l10n/generated/AppLocalizations.h"

#include <QString>

#include <exception>

namespace inkfold {

class ServerProgramMissing;

QString shownFailure(std::exception_ptr failure, const AppLocalizations &texts);
// An error text as a screen shows it: without a leading "HttpException: ", "Bad state: ",
// "TimeoutException: ", "FormatException: " and the like.
QString withoutTypePrefix(const QString &text);
// A one-line failure text where it stands as a sentence between others: a full stop after
// a last letter or digit (the ideographic one in Chinese); a text ending in punctuation or
// a bracket, or of several lines (a path may end one), stays as it is.
QString asSentence(const QString &text, const QString &uiLanguage);
// The missing-server notice: what to do, where the program was looked for, config.json.
QString serverMissingText(const ServerProgramMissing &missing, const AppLocalizations &texts);

} // namespace inkfold
