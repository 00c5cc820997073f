/*
 * Shows a licence text read-only in a QTextEdit inside a plain column, with an optional notice
 * widget reparented onto the editor's viewport. setLicenseText normalises line breaks through
 * licenseTextBlocks, skips refilling when the shown text would not change, then sets the line
 * height and calls placeNotice. placeNotice sizes the notice to the padded viewport width, offsets
 * it by the scroll position, and enlarges the root frame's top margin so the text starts below it.
 * The event filter repeats this on each viewport resize.
 */
#include "app/ui/LicenseText.h"

#include "app/ui/License.h"
#include "app/ui/Metrics.h"
#include "app/ui/ThemeStyle.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>

namespace inkfold {

LicenseText::LicenseText(const QString &text, QWidget *notice, QWidget *parent) : QWidget(parent), _notice(notice)
{
    setObjectName(QStringLiteral("license-text"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _view = new QTextEdit(this);
    _view->setObjectName(QStringLiteral("license-text-view"));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setReadOnly(true);
    _view->setUndoRedoEnabled(false);
    _view->setAcceptRichText(false);
    _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setTabChangesFocus(true); // nothing to type here: Tab moves on
    // The page shows through: no input fill behind a text that cannot be edited.
    _view->viewport()->setAutoFillBackground(false);
    setTransparentBackground(_view);
    _view->document()->setDocumentMargin(kPadding);
    _view->document()->setDefaultFont(metrics::font(13));
    column->addWidget(_view);
    // The notice lives on the viewport rather than in the layout, so it sits over the document
    // area; the top margin set in placeNotice keeps the text from running under it.
    if (_notice) {
        _notice->setParent(_view->viewport());
        _notice->show();
        // A viewport resize changes the notice's wrap width and so its height; the filter places
        // it again then.
        _view->viewport()->installEventFilter(this);
    }
    setLicenseText(text);
}

void LicenseText::setLicenseText(const QString &text)
{
    // The lines as the block split reads them: LF, CR and CRLF end a line alike.
    const QString shown = licenseTextBlocks(text).join(u'\n');
    // _filled lets the first call through even for an empty licence, which would otherwise equal
    // the empty view and never get its line height or notice placed.
    if (_filled && shown == _view->toPlainText())
        return; // a reload keeps the reading position
    _filled = true;
    _view->setPlainText(shown);
    QTextCursor all(_view->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    lines.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    // mergeBlockFormat adds only the 150% proportional line height to every block and leaves the
    // blocks' other properties as they are.
    all.mergeBlockFormat(lines);
    // Resetting the cached height makes placeNotice set the top margin again on the new content,
    // even when the notice height is unchanged.
    _noticeRoom = -1;
    placeNotice();
}

QString LicenseText::shownText() const { return _view->toPlainText(); }

void LicenseText::placeNotice()
{
    if (!_notice)
        return;
    QWidget *viewport = _view->viewport();
    // A 600-pixel viewport makes the notice 552 wide; the width is clamped at 0 for a viewport
    // narrower than both paddings together.
    const int width = std::max(0, viewport->width() - 2 * kPadding);
    const int height = _notice->hasHeightForWidth() ? _notice->heightForWidth(width) : _notice->sizeHint().height();
    // The view scrolls its viewport's children along with the text.
    _notice->setGeometry(kPadding, kPadding - _view->verticalScrollBar()->value(), width, height);
    // The frame format is touched only when the height changes, not on every resize that leaves
    // the height the same.
    if (height == _noticeRoom)
        return;
    _noticeRoom = height;
    QTextFrame *root = _view->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // A 100-pixel notice gives a top margin of 124, which matches the notice's 24-pixel offset
    // plus its height.
    format.setTopMargin(kPadding + height);
    root->setFrameFormat(format);
}

bool LicenseText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _view->viewport() && event->type() == QEvent::Resize)
        placeNotice();
    return QWidget::eventFilter(watched, event);
}

} // namespace inkfold
