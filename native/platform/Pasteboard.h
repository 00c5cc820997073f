#pragma once
// The general pasteboard: an ordered list of items, each an ordered list of
// (type, data) entries, and a change count that advances whenever its owner changes.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

namespace inkfold::host {

// The type of plain text, as UTF-8.
inline constexpr char kPlainTextType[] = "text/plain";

struct PasteboardEntry
{
    QString type;
    // None when the type is announced but yields no data.
    std::optional<QByteArray> data;
    bool operator==(const PasteboardEntry &) const = default;
};

using PasteboardItem = std::vector<PasteboardEntry>;

class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    virtual qint64 changeCount() const = 0;
    // Empties the pasteboard; this advances the change count.
    virtual void clear() = 0;
    // Puts the text on the pasteboard as plain text (in the first item; one is made
    // when there is none).
    virtual void setString(const QString &text) = 0;
    // The plain text of the first item that holds some, or none.
    virtual std::optional<QString> string() const = 0;
    // Every item with its types in order.
    virtual std::vector<PasteboardItem> items() const = 0;
    // Whether what the pasteboard holds can be read now. Another program may own it and
    // not answer (a hung application on X11): it then reads as empty, and a copy that
    // could not put back what it replaces must not be made.
    virtual bool readable() const { return true; }
    // Writes the items in one go, after what is there; entries without data are skipped.
    virtual void writeItems(const std::vector<PasteboardItem> &items) = 0;
    // The text the user selected in a window of the process, where the desktop keeps it
    // apart from the pasteboard (X11's PRIMARY selection); read without copying, and
    // never waiting long on an owner that does not answer. None elsewhere.
    virtual std::optional<QString> selectedText(std::int32_t ownerPid) const
    {
        Q_UNUSED(ownerPid);
        return std::nullopt;
    }
};

} // namespace inkfold::host
