#pragma once
// The one way the library writes the clipboard, so tests and the host's stand-in can
// share a pasteboard.

#include <QString>

namespace inkfold {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

// The desktop's clipboard.
class SystemClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override;
    QString text() const override;
};

} // namespace inkfold
