/*
 * Implements the host pasteboard and the library's clipboard over Qt's general clipboard, leaving
 * the selection and find buffers alone. Every write goes through write(). It raises _writing so
 * that a changed signal delivered during the write is not counted, then adds exactly one step
 * itself. Changes from elsewhere are counted by the connection made in the constructor. When the
 * running application is not a QGuiApplication, reads find nothing and writes are dropped.
 */
#include "native/platform/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace inkfold::host {

QtPasteboard::QtPasteboard()
{
    if (QClipboard *board = clipboard()) {
        // The connection's context is _watch, a member, so the connection ends with this object
        // and the lambda never runs with a dangling this.
        QObject::connect(board, &QClipboard::changed, &_watch, [this](QClipboard::Mode mode) {
            // Only the general clipboard is counted; Selection and FindBuffer changes are ignored.
            // So are changes during our own write, which write() counts once itself.
            if (mode == QClipboard::Clipboard && !_writing)
                ++_changeCount;
        });
    }
}

QtPasteboard::~QtPasteboard() = default;

QClipboard *QtPasteboard::clipboard() const
{
    // QGuiApplication::clipboard needs a GUI application. Under a plain QCoreApplication, or with
    // no application at all, this gives null, and every caller treats that as no clipboard.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

template<typename Write>
void QtPasteboard::write(Write &&write)
{
    QClipboard *board = clipboard();
    // Without a clipboard nothing is written and the change count stays as it was.
    if (!board)
        return;
    _writing = true;
    write(*board);
    _writing = false;
    // Counted after the write, once, however many changed signals the write caused.
    ++_changeCount;
}

void QtPasteboard::clear()
{
    write([](QClipboard &board) { board.clear(QClipboard::Clipboard); });
}

void QtPasteboard::setString(const QString &text)
{
    // Qt's clipboard cannot add a type to what is there: the plain text joins a copy.
    write([&text](QClipboard &board) {
        // Ownership of the data passes to the clipboard in setMimeData below.
        auto *data = new QMimeData;
        if (const QMimeData *current = board.mimeData(QClipboard::Clipboard)) {
            for (const QString &format : current->formats()) {
                // Every existing format except plain text is carried over, so an HTML or image
                // entry already there survives and only the text is replaced.
                if (format != QLatin1String(kPlainTextType))
                    data->setData(format, current->data(format));
            }
        }
        // setText fills the plain text format that the loop above left out.
        data->setText(text);
        board.setMimeData(data, QClipboard::Clipboard);
    });
}

std::optional<QString> QtPasteboard::string() const
{
    QClipboard *board = clipboard();
    if (!board)
        return std::nullopt;
    const QMimeData *data = board->mimeData(QClipboard::Clipboard);
    // No data, or data without text, gives no string, which is different from an empty string.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

std::vector<PasteboardItem> QtPasteboard::items() const
{
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    // An empty clipboard gives no items rather than one item with no entries.
    if (!data || data->formats().isEmpty())
        return {};
    PasteboardItem item;
    for (const QString &format : data->formats())
        item.push_back({format, data->data(format)});
    // All formats form one item, in the order Qt lists them.
    return {item};
}

void QtPasteboard::writeItems(const std::vector<PasteboardItem> &items)
{
    write([&items](QClipboard &board) {
        auto *data = new QMimeData;
        for (const PasteboardItem &item : items) {
            for (const PasteboardEntry &entry : item) {
                // Entries without data are skipped, and a type already set keeps the first value
                // given for it, across items too.
                if (entry.data && !data->hasFormat(entry.type))
                    data->setData(entry.type, *entry.data);
            }
        }
        board.setMimeData(data, QClipboard::Clipboard);
    });
}

void QtPasteboard::setText(const QString &text)
{
    // Unlike setString, this replaces the whole clipboard content with the text alone.
    write([&text](QClipboard &board) { board.setText(text, QClipboard::Clipboard); });
}

} // namespace inkfold::host
