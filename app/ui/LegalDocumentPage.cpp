/*
 * Shows one legal bundle path as a page. LegalMarkdownView renders Markdown documents with the
 * page's styling and reports activated links as raw hrefs. Plain-text licence files go to a
 * LicenseText view, and unknown paths go to a not-found label, all inside the loading page's
 * views. load reads the bundle afresh on each call and picks the view by where the path is found,
 * documents before files. A clicked href that resolves inside the bundle opens a new page; any
 * other href goes to the external-link opener.
 */
#include "app/ui/LegalDocumentPage.h"

#include "app/l10n/Localizations.h"
#include "app/support/Launch.h"
#include "app/ui/LicenseText.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/ThemeStyle.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/ViewportAccessible.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace inkfold {

namespace {

// Tables in the theme's line colour, one line between cells, the header row tinted;
// columns keep the width their content asks for.
void styleTable(QTextTable *table)
{
    // Border and header colours are fixed when the document is styled; only setMarkdownText, which
    // restyles, picks up a later theme.
    const ColorScheme &c = Theme::active().colors;
    QTextTableFormat format = table->format();
    format.setBorderCollapse(true);
    format.setBorder(1);
    format.setBorderBrush(c.outlineVariant);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellSpacing(0);
    format.setCellPadding(8);
    format.setTopMargin(8);
    format.setBottomMargin(16);
    // After clearing, no column keeps a fixed or percentage width.
    format.clearColumnWidthConstraints();
    table->setFormat(format);
    for (int column = 0; column < table->columns(); ++column) {
        // Row 0 counts as the header row and gets the tint.
        QTextTableCell cell = table->cellAt(0, column);
        QTextCharFormat header = cell.format();
        header.setBackground(c.surfaceContainerHigh);
        cell.setFormat(header);
    }
}

// Paragraphs get their line height and some room below, headings room above; links keep
// the text's colour (the palette's, so a theme change needs no new pass) and are underlined.
void styleDocument(QTextDocument *document)
{
    // Link ranges are collected during the block pass and reformatted afterwards, so no char
    // format changes while the fragments are being iterated.
    struct Link
    {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Link> links;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format;
        // Blocks inside table cells get no bottom margin below.
        const bool inTable = QTextCursor(block).currentTable() != nullptr;
        if (const int level = block.blockFormat().headingLevel(); level > 0) {
            // The document's opening heading gets no top margin; later headings get 24 at levels 1
            // and 2 and 16 deeper.
            format.setTopMargin(block.position() == 0 ? 0 : (level <= 2 ? 24 : 16));
            format.setBottomMargin(8);
        } else {
            format.setLineHeight(165, QTextBlockFormat::ProportionalHeight);
            format.setTopMargin(0);
            const QTextList *list = block.textList();
            // Each list item except the list's last gets a margin of 2, keeping items tight. The
            // last item gets the paragraph's 10, which separates the list from what follows.
            const bool inList = list && list->item(list->count() - 1) != block;
            format.setBottomMargin(inTable ? 0 : (inList ? 2 : 10));
        }
        cursor.setPosition(block.position());
        // Merging rather than setting keeps the Markdown's own block properties, such as heading
        // level and list indentation.
        cursor.mergeBlockFormat(format);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isAnchor())
                links.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    for (Link &link : links) {
        link.format.clearForeground();
        link.format.setFontUnderline(true);
        cursor.setPosition(link.position);
        cursor.setPosition(link.position + link.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(link.format);
    }
    for (QTextFrame *frame : document->rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            styleTable(table);
    }
    cursor.endEditBlock();
}

} // namespace

LegalMarkdownView::LegalMarkdownView(QWidget *parent) : QTextBrowser(parent)
{
    installViewportAccessibility();
    setObjectName(QStringLiteral("legal-document"));
    // The view must never follow a link itself: a relative or file: link would load into it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setTransparentBackground(this);
    document()->setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this] { onAnchorClicked(); });
}

void LegalMarkdownView::setMarkdownText(const QString &markdown)
{
    // The scroll position survives only when the same text is set again; new text starts at the
    // top.
    const bool same = markdown == _markdown;
    const int position = verticalScrollBar()->value();
    _markdown = markdown;
    QTextDocument *doc = document();
    // Font and margin are set before setMarkdown so the new content is laid out with them.
    doc->setDefaultFont(metrics::font(14));
    doc->setDocumentMargin(kPadding);
    doc->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    styleDocument(doc);
    // Puts the cursor at position 0, which drops any selection left from the old text.
    setTextCursor(QTextCursor(doc));
    verticalScrollBar()->setValue(same ? position : 0);
}

void LegalMarkdownView::mouseReleaseEvent(QMouseEvent *event)
{
    // anchorClicked carries a leniently parsed URL; the link is judged on what was written.
    _clicked = anchorAt(event->position().toPoint());
    QTextBrowser::mouseReleaseEvent(event);
    _clicked.reset();
}

void LegalMarkdownView::onAnchorClicked()
{
    QString href;
    if (_clicked) {
        href = *_clicked;
    } else {
        // Activated from the keyboard: the link the cursor has selected.
        const QTextCursor cursor = textCursor();
        if (cursor.hasSelection()) {
            QTextCursor probe(document());
            // A cursor's char format is that of the character before it, so stepping one past the
            // selection start reads the link's own format.
            probe.setPosition(cursor.selectionStart() + 1);
            href = probe.charFormat().anchorHref();
        }
    }
    // An empty href is still emitted, and followLink ignores it.
    emit hrefActivated(href);
}

void LegalMarkdownView::resizeEvent(QResizeEvent *event)
{
    // Centred at most kMaxWidth wide; the scroll bar stays at the window's edge.
    const int side = std::max(0, (width() - kMaxWidth) / 2);
    // The margins are set only when they differ from the current ones.
    if (viewportMargins() != QMargins(side, 0, side, 0))
        setViewportMargins(side, 0, side, 0);
    QTextBrowser::resizeEvent(event);
}

LegalDocumentPage::LegalDocumentPage(QString path, QString uiLanguage, OpenUrl openUrl, AssetBundle &assets,
                                     QWidget *parent)
    : LoadingPage(legalDocumentTitle(legalDocumentStem(path), uiLanguage), uiLanguage, parent), _path(std::move(path)),
      _uiLanguage(std::move(uiLanguage)), _openUrl(std::move(openUrl)), _assets(assets)
{
    setObjectName(QStringLiteral("legal-page"));
    _document = new LegalMarkdownView;
    // The text view takes the focus to scroll and to reach links: it bears the page's title.
    _document->setAccessibleName(legalDocumentTitle(legalDocumentStem(_path), _uiLanguage));
    connect(_document, &LegalMarkdownView::hrefActivated, this, &LegalDocumentPage::followLink);
    views()->addWidget(_document);
    auto *notFound = new PlainLabel(localizationsFor(_uiLanguage)->documentNotFound());
    notFound->setAlignment(Qt::AlignCenter);
    notFound->setWordWrap(true);
    _notFound = notFound;
    _notFound->setObjectName(QStringLiteral("legal-not-found"));
    views()->addWidget(_notFound);
    setBody(views());
}

LegalDocumentPage::State LegalDocumentPage::state() const
{
    // Any phase other than Shown or Loading counts as Failed.
    if (phase() != Phase::Shown)
        return phase() == Phase::Loading ? State::Loading : State::Failed;
    QWidget *shown = views()->currentWidget();
    if (shown == _document)
        return State::Document;
    // A shown view that is neither the document nor the label is the licence-text view.
    return shown == _notFound ? State::NotFound : State::File;
}

void LegalDocumentPage::load()
{
    try {
        _bundle = LegalBundle::load(_assets);
    } catch (const LegalBundleError &) {
        // Reset so that followLink ignores links while the page shows its load error.
        _bundle.reset();
        showLoadError();
        return;
    }
    if (const auto document = _bundle->documents.constFind(_path); document != _bundle->documents.cend()) {
        _document->setMarkdownText(*document);
        showLoaded(_document);
    } else if (const auto file = _bundle->files.constFind(_path); file != _bundle->files.cend()) {
        // The licence view is created on first need and reused afterwards, taking the document
        // view's accessible name.
        if (!_file) {
            _file = new LicenseText(*file);
            _file->view()->setAccessibleName(_document->accessibleName());
        } else
            _file->setLicenseText(*file);
        showLoaded(_file);
    } else {
        // The path is in neither map.
        showLoaded(_notFound);
    }
}

void LegalDocumentPage::followLink(const QString &href)
{
    // Does nothing for an empty href or while no bundle is loaded.
    if (href.isEmpty() || !_bundle)
        return;
    if (const auto target = _bundle->resolve(_path, href)) {
        // The new page gets the resolved path with the same language, opener and assets.
        pushLegalPage(this, new LegalDocumentPage(*target, _uiLanguage, _openUrl, _assets));
        return;
    }
    // Any href that does not resolve goes to openExternalLink, started through launch under the
    // name "legal-link". This covers both external URLs and relative links to paths the bundle
    // lacks.
    launch(QStringLiteral("legal-link"), openExternalLink(this, _openUrl, href, _uiLanguage));
}

} // namespace inkfold
