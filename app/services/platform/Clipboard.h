#pragma once
// The desktop's clipboard behind the library's Clipboard interface.

#include "app/support/Clipboard.h"

namespace inkfold {

class SystemClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override;
    QString text() const override;
};

} // namespace inkfold
