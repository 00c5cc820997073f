#pragma once
// What a finished model answer becomes before it is shown: reasoning blocks, a surrounding
// code fence and one surrounding pair of each kind of quotation mark removed.

#include <QString>

namespace inkfold {

// In order: everything through the first "</think>" dropped; every "<think>" … "</think>"
// block removed and the rest trimmed; a leading fence (three backquotes, ASCII letters, a
// line feed) and a closing fence (a line feed, three backquotes) removed once each and the
// rest trimmed; then straight double, curly double and straight single quotes around the
// whole text taken off once each, unless the text inside still holds the opening mark.
QString cleanOutput(const QString &text);

} // namespace inkfold
