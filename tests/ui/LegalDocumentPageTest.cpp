// The legal document page: rendering, links followed only through the bundle or out to
// the desktop, load failures with Retry, and loading again on a new language or theme.
#include "app/l10n/Localizations.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/LicenseText.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/Theme.h"
#include "tests/ui/LegalTestSupport.h"
#include "tests/testkit/QStringPrinting.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using Json = nlohmann::ordered_json;

namespace {

// Drives LegalDocumentPage inside a LegalWindow, whose asset bundle counts reads and holds a small
// test bundle. show pushes a new page onto the window's overlay and waits for its first load.
// Clicks and key presses then go to the LegalMarkdownView inside the page. A link has one of three
// results: another LegalDocumentPage is pushed for a bundle path, the window's host is asked to
// open a URL, or nothing happens; the view itself never navigates. Other tests cover the File,
// NotFound and Failed states, Retry after a repair, and reloads when the window's locale or the
// application's theme changes. kPrivacy holds in-bundle links of each kind, outside links to open
// or refuse, and a table with emphasis.
const char *kPrivacy = R"(# Privacy

Read the [terms](EULA.md), the [terms section](EULA.md#changes), the [notices](../THIRD-PARTY-NOTICES.md),
the [Korean terms](../ko/EULA.md) and the [licence](licenses/LGPL-3.0.txt).

Outside: [site](https://example.com/a%20b), [mail](mailto:support@inkfold.app), [plain web](http://example.com/),
[file](file:///etc/passwd), [spaced](<https://example.com/a b>), [broken](https://example.com/%zz) and [nothing]().

| File | What it holds |
|---|---|
| `preferences.json` | **Your** choices |
)";

QByteArray bundle()
{
    // The licence file mixes CRLF, lone CR and LF line ends and contains tags. The File test
    // expects it shown literally, with single newlines and no trailing one.
    return legalAsset(Json{{"en/PRIVACY.md", kPrivacy},
                           {"en/EULA.md", "# Terms\n\nSee the [privacy policy](PRIVACY.md)."},
                           {"ko/EULA.md", "# 약관"},
                           {"en/THIRD-PARTY-NOTICES.md", "# Notices"}},
                      Json{{"en/licenses/LGPL-3.0.txt", "GNU LESSER\r\nGENERAL <b>PUBLIC</b>\rLICENSE\n"}});
}

struct DocumentPage : ::testing::Test
{
    // 1400 pixels is wider than the view's maximum text width, so the centring checks apply.
    LegalWindow w{{1400, 800}};
    CountingAssetBundle assets;
    LegalDocumentPage *page = nullptr;

    // Every test starts from the valid bundle. Tests that break it change only the inner bundle,
    // so the read counter keeps counting.
    void SetUp() override { assets.inner.set(kLegalAssetKey, bundle()); }

    void show(const QString &path, const QString &uiLanguage = QStringLiteral("en"))
    {
        // Each call creates a new page, so a test may show several in turn; page always points to
        // the latest one.
        page = new LegalDocumentPage(path, uiLanguage, w.openUrl(), assets);
        pushLegalPage(w.overlay, page);
        waitForLoads(1);
    }

    void waitForLoads(int loads)
    {
        // loadCount is a running total per page, so callers pass the total they expect, for
        // example 2 after one Retry.
        EXPECT_TRUE(spinUntil([&] { return page->loadCount() >= loads; }));
        LegalWindow::settle();
    }

    LegalMarkdownView *view() { return page->findChild<LegalMarkdownView *>(QStringLiteral("legal-document")); }
    // The page's stack shows one child at a time: the view, a file's text, a not-found label or
    // the load error.
    QWidget *shown() { return page->findChild<QStackedWidget *>()->currentWidget(); }
    QString title() { return page->findChild<QLabel *>(QStringLiteral("page-title"))->text(); }

    // Clicks the middle of a link's text in the rendered document.
    void clickLink(const QString &text)
    {
        // find takes the first match in the document, so each row's text must first occur inside
        // its own link.
        QTextCursor found = view()->document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor middle(view()->document());
        // The midpoint of the match lies inside the link text, not on its edge.
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        view()->setTextCursor(middle);
        // The cursor is placed there so the view scrolls the link into sight and cursorRect gives
        // its on-screen position.
        view()->ensureCursorVisible();
        const QPoint at = view()->cursorRect(middle).center();
        // The cursor then returns to the start, leaving only the mouse click to act on the link.
        view()->setTextCursor(QTextCursor(view()->document()));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
        LegalWindow::settle();
        w.drain();
    }
};

} // namespace

TEST_F(DocumentPage, LinksLeadIntoTheBundleOrOutOrNowhere)
{
    struct Row
    {
        const char *text;
        const char *pushed; // the page opened above, if any
        const char *opened; // what the host was asked to open, if anything
    };
    const Row rows[] = {
        {"terms", "en/EULA.md", nullptr},
        {"terms section", "en/EULA.md", nullptr},
        {"Korean terms", "ko/EULA.md", nullptr},
        {"licence", "en/licenses/LGPL-3.0.txt", nullptr},
        {"notices", nullptr, nullptr}, // leaves the bundle: no key, and no scheme to open
        {"site", nullptr, "https://example.com/a%20b"},
        {"mail", nullptr, "mailto:support@inkfold.app"},
        {"plain web", nullptr, nullptr},
        {"file", nullptr, nullptr},
        {"spaced", nullptr, nullptr}, // a lenient parse would have made it openable
        {"broken", nullptr, nullptr},
        {"nothing", nullptr, nullptr},
    };
    show(QStringLiteral("en/PRIVACY.md"));
    ASSERT_EQ(page->state(), LegalDocumentPage::State::Document);
    const QString rendered = view()->toPlainText();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Cleared before each click, so each row sees only its own calls.
        w.host.openedLinks.clear();
        w.host.calls.clear();
        clickLink(QString::fromUtf8(row.text));
        auto *above = w.topAs<LegalDocumentPage>();
        if (row.pushed) {
            ASSERT_NE(above, page);
            EXPECT_EQ(above->path(), QString::fromLatin1(row.pushed));
            EXPECT_EQ(above->uiLanguage(), QStringLiteral("en"));
            // The pushed page is closed so the next click lands on the original page.
            w.overlay->close(above);
            LegalWindow::settle();
        } else {
            EXPECT_EQ(above, page) << "nothing opened above";
        }
        if (row.opened)
            EXPECT_EQ(w.host.openedLinks, QStringList{QString::fromLatin1(row.opened)});
        else
            EXPECT_TRUE(w.host.calls.empty());
        EXPECT_EQ(view()->toPlainText(), rendered) << "the view itself never follows a link";
        // No source is set, so the view never loads a link itself.
        EXPECT_TRUE(view()->source().isEmpty());
    }
}

TEST_F(DocumentPage, LinkActivatedFromTheKeyboardIsReadAsWritten)
{
    show(QStringLiteral("en/EULA.md"));
    view()->setFocus();
    // Tab moves focus to the only link in the EULA document, and Return activates it. The pushed
    // page must carry the path that the written href resolves to.
    QTest::keyClick(view(), Qt::Key_Tab);
    QTest::keyClick(view(), Qt::Key_Return);
    LegalWindow::settle();
    auto *above = w.topAs<LegalDocumentPage>();
    ASSERT_NE(above, page);
    EXPECT_EQ(above->path(), QStringLiteral("en/PRIVACY.md"));
}

TEST_F(DocumentPage, RendersMarkdownForReading)
{
    show(QStringLiteral("en/PRIVACY.md"));
    EXPECT_EQ(title(), QStringLiteral("Privacy Policy"));
    QTextDocument *doc = view()->document();
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("Privacy"));
    EXPECT_EQ(doc->firstBlock().blockFormat().headingLevel(), 1);
    // Emphasis and the table are rendered as formatting, so their markup is absent from the plain
    // text.
    EXPECT_FALSE(view()->toPlainText().contains(QStringLiteral("**"))) << "emphasis rendered, not shown";
    EXPECT_FALSE(view()->toPlainText().contains(QStringLiteral("|---"))) << "the table is a table";
    EXPECT_FALSE(view()->openLinks());

    int paragraphs = 0;
    int links = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 && !block.text().isEmpty()) {
            ++paragraphs;
            // Body paragraphs use proportional line height at 165 percent; headings and empty
            // blocks are not checked.
            EXPECT_EQ(block.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
            EXPECT_DOUBLE_EQ(block.blockFormat().lineHeight(), 165);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            ++links;
            EXPECT_TRUE(format.fontUnderline()) << it.fragment().text().toStdString();
            // Links carry no foreground brush, so they take the text colour and only the underline
            // marks them.
            EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << "drawn in the text's own colour";
        }
    }
    EXPECT_GT(paragraphs, 2);
    // Twelve anchors, matching the twelve links in kPrivacy, including the empty one.
    EXPECT_EQ(links, 12);
    EXPECT_TRUE(view()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Centred, at most 1000 wide, 24 inside.
    const QRect text = view()->viewport()->geometry();
    EXPECT_EQ(text.width(), LegalMarkdownView::kMaxWidth);
    // Centred within 6 pixels of the view's middle.
    EXPECT_NEAR(text.center().x(), view()->width() / 2, 6);
    EXPECT_EQ(doc->documentMargin(), LegalMarkdownView::kPadding);
    w.window.resize(700, 800);
    LegalWindow::settle();
    // At 700 pixels, below the maximum width, the viewport starts at the left edge.
    EXPECT_EQ(view()->viewport()->x(), 0) << "a narrow window uses its whole width";
}

TEST_F(DocumentPage, LicenceFileShowsAsPlainTextWithoutNotice)
{
    show(QStringLiteral("en/licenses/LGPL-3.0.txt"));
    // A path under licenses opens in the File state, not as a Markdown document.
    EXPECT_EQ(page->state(), LegalDocumentPage::State::File);
    // The title is the path's stem, here LGPL-3.0.
    EXPECT_EQ(title(), QStringLiteral("LGPL-3.0")) << "only the last extension goes";
    auto *text = qobject_cast<LicenseText *>(shown());
    ASSERT_NE(text, nullptr);
    // A licence file has no notice above its text.
    EXPECT_EQ(text->notice(), nullptr);
    EXPECT_EQ(text->shownText(), QStringLiteral("GNU LESSER\nGENERAL <b>PUBLIC</b>\nLICENSE"));
}

TEST_F(DocumentPage, UnknownPathSaysSo)
{
    show(QStringLiteral("en/NOPE.md"));
    EXPECT_EQ(page->state(), LegalDocumentPage::State::NotFound);
    // Even when the document is missing, the title comes from the path's stem.
    EXPECT_EQ(title(), QStringLiteral("NOPE"));
    EXPECT_EQ(qobject_cast<QLabel *>(shown())->text(), QStringLiteral("Document not found."));
}

TEST_F(DocumentPage, LoadFailuresOfferRetryThatWorksAfterRepair)
{
    struct Row
    {
        const char *what;
        std::optional<QByteArray> asset;
    };
    const Row rows[] = {
        {"missing", std::nullopt},
        {"not JSON", QByteArray("{\"documents\": ")},
        {"an array", QByteArray("[]")},
        {"documents not an object", legalAsset(Json::array(), Json::object())},
        {"files missing", QByteArray(R"({"documents": {}, "entries": []})")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.asset)
            assets.inner.set(kLegalAssetKey, *row.asset);
        else
            assets.inner.remove(kLegalAssetKey);
        // A new page for each row, loading from the broken asset.
        show(QStringLiteral("en/PRIVACY.md"));
        EXPECT_EQ(page->state(), LegalDocumentPage::State::Failed);
        ASSERT_EQ(shown()->objectName(), QStringLiteral("load-error"));
        EXPECT_EQ(shown()->findChild<QLabel *>(QStringLiteral("load-error-text"))->text(),
                  QStringLiteral("Could not load the document."));

        // The asset is repaired before Retry, so the second load succeeds.
        assets.inner.set(kLegalAssetKey, bundle());
        QTest::mouseClick(shown()->findChild<QAbstractButton *>(QStringLiteral("load-error-retry")), Qt::LeftButton);
        // Checked straight after the click, before the load finishes.
        EXPECT_EQ(page->state(), LegalDocumentPage::State::Loading) << "a spinner while it loads again";
        waitForLoads(2);
        EXPECT_EQ(page->state(), LegalDocumentPage::State::Document);
        EXPECT_EQ(shown(), view());
        // Closing the page lets the next row start with a fresh one.
        w.overlay->close(page);
    }
}

TEST_F(DocumentPage, LoadsAgainOnANewLanguageOrTheme)
{
    // From a known language and theme: other tests of this program change both.
    w.window.setLocale(QLocale(QLocale::English));
    applyTheme(themeFor(Brightness::Light));
    // The custom deleter restores the light theme when the test ends, even after a failed
    // assertion; the pointer is only a non-null handle for it.
    const std::unique_ptr<void, void (*)(void *)> light(&w, [](void *) { applyTheme(themeFor(Brightness::Light)); });
    show(QStringLiteral("en/PRIVACY.md"));
    EXPECT_EQ(assets.reads, 1) << "loaded once when shown";

    w.window.setLocale(QLocale(QLocale::Korean));
    waitForLoads(2);
    // The theme changes as the program changes it: the application's palette and style.
    applyTheme(themeFor(Brightness::Dark));
    waitForLoads(3);
    // One read per load: showing the page, then the locale change, then the theme change.
    EXPECT_EQ(assets.reads, 3);

    // A failed load stays failed until the next change.
    assets.inner.remove(kLegalAssetKey);
    w.window.setLocale(QLocale(QLocale::German));
    waitForLoads(4);
    EXPECT_EQ(page->state(), LegalDocumentPage::State::Failed);
    assets.inner.set(kLegalAssetKey, bundle());
    LegalWindow::settle();
    // Repairing the asset alone does not reload, so the page stays Failed.
    EXPECT_EQ(page->state(), LegalDocumentPage::State::Failed);
    w.window.setLocale(QLocale(QLocale::English));
    waitForLoads(5);
    // The next locale change loads again and succeeds.
    EXPECT_EQ(page->state(), LegalDocumentPage::State::Document);

    // Changes that come together load once.
    w.window.setLocale(QLocale(QLocale::French));
    applyTheme(themeFor(Brightness::Light));
    // A locale change and a theme change made one after another produce a single load, number six.
    waitForLoads(6);
    LegalWindow::settle(); // a second load would have run by now
    LegalWindow::settle();
    // After two more settle passes, a second load would have raised the count to seven.
    EXPECT_EQ(page->loadCount(), 6);
}
