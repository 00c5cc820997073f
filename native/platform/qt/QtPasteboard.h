#pragma once
// The pasteboard over Qt's clipboard. Qt holds one item, whose entries are the MIME
// formats of its data in order. The change count advances one step with each write of
// ours and with each change Qt reports for the clipboard from elsewhere. It is also the
// library's Clipboard, so that the library's copy and the host's paste use one
// pasteboard.

#include "app/support/Clipboard.h"
#include "native/platform/Pasteboard.h"

#include <QObject>

class QClipboard;

namespace inkfold::host {

class QtPasteboard final : public Pasteboard, public Clipboard
{
public:
    QtPasteboard();
    ~QtPasteboard() override;

    qint64 changeCount() const override { return _changeCount; }
    void clear() override;
    void setString(const QString &text) override;
    std::optional<QString> string() const override;
    std::vector<PasteboardItem> items() const override;
    // Qt holds one item: the entries of all items are merged, the first of a type wins.
    void writeItems(const std::vector<PasteboardItem> &items) override;

    void setText(const QString &text) override;
    QString text() const override { return string().value_or(QString()); }

private:
    QClipboard *clipboard() const;
    // Runs one write of ours: one step of the change count, whatever Qt reports meanwhile.
    template<typename Write>
    void write(Write &&write);

    QObject _watch;
    qint64 _changeCount = 0;
    bool _writing = false;
};

} // namespace inkfold::host
