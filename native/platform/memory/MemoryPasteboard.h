#pragma once
// A pasteboard in memory. It is also the library's Clipboard, so that the library's
// copy and the host's paste meet on one pasteboard as they do on a desktop.

#include "app/support/Clipboard.h"
#include "native/platform/Pasteboard.h"

namespace inkfold::host {

class MemoryPasteboard final : public Pasteboard, public Clipboard
{
public:
    qint64 changeCount() const override { return _changeCount; }
    void clear() override;
    void setString(const QString &text) override;
    std::optional<QString> string() const override;
    std::vector<PasteboardItem> items() const override { return answers ? _items : std::vector<PasteboardItem>{}; }
    bool readable() const override { return answers; }
    void writeItems(const std::vector<PasteboardItem> &items) override;

    std::optional<QString> selectedText(std::int32_t ownerPid) const override
    {
        return answers && ownerPid == selectionOwner ? selection : std::nullopt;
    }

    // The library's copy: a new owner with one plain-text item.
    void setText(const QString &text) override;
    QString text() const override { return string().value_or(QString()); }

    // --- Script: another application becomes the owner with these items ---
    void place(std::vector<PasteboardItem> items);
    // The owner answers when asked for what it holds; when not, nothing can be read.
    bool answers = true;
    // The text selected in a window of selectionOwner, kept apart from the pasteboard.
    std::optional<QString> selection;
    std::int32_t selectionOwner = 0;

    // --- Records of this program's calls ---
    int clears = 0;
    int stringWrites = 0;
    int itemWrites = 0;

private:
    std::vector<PasteboardItem> _items;
    qint64 _changeCount = 0;
};

} // namespace inkfold::host
