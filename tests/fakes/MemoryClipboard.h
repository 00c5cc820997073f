#pragma once
// A pasteboard in memory that the library and a fake host can share.

#include "app/services/platform/Clipboard.h"

namespace inkfold {

class MemoryClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override
    {
        _text = text;
        ++changeCount;
    }
    QString text() const override { return _text; }

    int changeCount = 0;

private:
    QString _text;
};

} // namespace inkfold
