#pragma once
// The one way the library writes the clipboard. The host's pasteboards implement it
// too, so that the library's copy and the host's paste meet on one pasteboard.

#include <QString>

namespace inkfold {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

} // namespace inkfold
