/*
 * Stores the pasteboard as a list of items, each a list of typed entries, and keeps a change
 * count. The host-facing writes (clear, setString, writeItems) change the items. Only clear,
 * setText and place raise the count. When answers is false, reads return nothing while the items
 * stay.
 */
#include "native/platform/memory/MemoryPasteboard.h"

namespace inkfold::host {

void MemoryPasteboard::clear()
{
    ++clears;
    _items.clear();
    ++_changeCount;
}

void MemoryPasteboard::setString(const QString &text)
{
    ++stringWrites;
    // Writing to an empty pasteboard first makes one item to hold the text.
    if (_items.empty())
        _items.emplace_back();
    PasteboardItem &first = _items.front();
    const QString type = QString::fromLatin1(kPlainTextType);
    // An existing plain-text entry in the first item is overwritten, not duplicated.
    for (PasteboardEntry &entry : first) {
        if (entry.type == type) {
            entry.data = text.toUtf8();
            return;
        }
    }
    first.push_back({type, text.toUtf8()});
}

std::optional<QString> MemoryPasteboard::string() const
{
    if (!answers)
        return std::nullopt;
    const QString type = QString::fromLatin1(kPlainTextType);
    // Returns the first plain-text entry that has data, searching items in order.
    for (const PasteboardItem &item : _items) {
        for (const PasteboardEntry &entry : item) {
            if (entry.type == type && entry.data)
                return QString::fromUtf8(*entry.data);
        }
    }
    return std::nullopt;
}

void MemoryPasteboard::writeItems(const std::vector<PasteboardItem> &items)
{
    ++itemWrites;
    for (const PasteboardItem &item : items) {
        PasteboardItem written;
        for (const PasteboardEntry &entry : item) {
            // Entries without data are dropped.
            if (entry.data)
                written.push_back(entry);
        }
        // Items are appended after the present ones; only clear or a script replacement empties
        // them.
        _items.push_back(std::move(written));
    }
}

void MemoryPasteboard::setText(const QString &text)
{
    // Replaces everything with one item holding a single plain-text entry.
    _items = {PasteboardItem{{QString::fromLatin1(kPlainTextType), text.toUtf8()}}};
    ++_changeCount;
}

void MemoryPasteboard::place(std::vector<PasteboardItem> items)
{
    _items = std::move(items);
    ++_changeCount;
}

} // namespace inkfold::host
