// The licences page, the page of one licence, the model's notice and the licence text view.
#include "app/l10n/Localizations.h"
#include "app/support/BuildSettings.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/LicenseText.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/widgets/NavigationTile.h"
#include "tests/ui/LegalTestSupport.h"
#include "tests/testkit/QStringPrinting.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using Json = nlohmann::ordered_json;

namespace {

// Like the helper in the other test, but paths is arbitrary JSON, built here as an array of
// strings.
Json entry(const char *name, const char *version, const char *license, Json paths)
{
    return Json{{"name", name}, {"version", version}, {"license", license}, {"paths", std::move(paths)}};
}

// Two notices documents (English and Korean), four licence files and four entries; one entry's
// name and licence contain angle brackets, and one file holds an email address in angle brackets,
// so plain-text display can be checked.
QByteArray bundle()
{
    return legalAsset(Json{{"en/THIRD-PARTY-NOTICES.md", "# Notices"}, {"ko/THIRD-PARTY-NOTICES.md", "# 고지"}},
                      Json{{"en/licenses/zlib.txt", "zlib licence text"},
                           {"en/licenses/abc.txt", "abc licence\nwrapped here"},
                           {"en/licenses/Apache-2.0.txt", "Apache License\nVersion 2.0"},
                           {"en/licenses/markup.txt", "Copyright Someone <dvratil@kde.org>"}},
                      Json::array({entry("zlib", "1.3", "Zlib", {"en/licenses/zlib.txt"}),
                                   entry("abc", "2.0", "MIT", {"en/licenses/abc.txt"}),
                                   entry("Gemma 4 E4B", "QAT q4_0", "Apache-2.0", {"en/licenses/Apache-2.0.txt"}),
                                   entry("<b>Zeta</b>", "0.1", "BSD <3>", {"en/licenses/markup.txt"})}));
}

// The window is 1400 wide so the 900-wide column cap shows; the counting bundle wraps the
// in-memory asset that SetUp fills under the key the page reads.
struct LicensesScreen : ::testing::Test
{
    LegalWindow w{{1400, 800}};
    CountingAssetBundle assets;
    InkfoldLicensesPage *page = nullptr;

    void SetUp() override { assets.inner.set(kLegalAssetKey, bundle()); }

    // Pushes a fresh page and waits for its first finished load; the registry is passed per test
    // and defaults to empty.
    void show(const QString &uiLanguage = QStringLiteral("en"), LicenseRegistry registry = {})
    {
        page = new InkfoldLicensesPage(uiLanguage, w.openUrl(), assets, std::move(registry));
        pushLegalPage(w.overlay, page);
        EXPECT_TRUE(spinUntil([&] { return page->loadCount() >= 1; }));
        LegalWindow::settle();
    }

    // The stacked widget holds the list, the no-match label or the load error, named
    // "licenses-list", "licenses-no-match" and "load-error".
    QWidget *shown() { return page->findChild<QStackedWidget *>()->currentWidget(); }
    QLineEdit *search() { return page->findChild<QLineEdit *>(QStringLiteral("licenses-search")); }
    // Tiles are named "license-" followed by the item's name as written, brackets included.
    NavigationTile *tile(const QString &name) { return page->findChild<NavigationTile *>(QStringLiteral("license-") + name); }

    // The names of the tiles the user sees, top to bottom.
    QStringList visibleTiles()
    {
        // Hidden tiles are the ones the search filtered out; sorting by y turns child order into
        // on-screen order.
        QList<NavigationTile *> tiles;
        for (auto *t : page->findChild<QScrollArea *>(QStringLiteral("licenses-list"))->findChildren<NavigationTile *>()) {
            if (t->isVisible())
                tiles << t;
        }
        std::sort(tiles.begin(), tiles.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        QStringList names;
        for (auto *t : tiles)
            names << t->title();
        return names;
    }

    // Opens an item as a tap does and returns its licence text view.
    LicenseText *openItem(const QString &name)
    {
        NavigationTile *t = tile(name);
        if (!t)
            return nullptr;
        // Returns nullptr when no tile has that name or the top page has no text view, so callers
        // assert before use.
        QTest::mouseClick(t, Qt::LeftButton);
        LegalWindow::settle();
        QWidget *top = w.overlay->top();
        return top ? top->findChild<LicenseText *>() : nullptr;
    }
};

} // namespace

// The model's entry leads; the rest sort lower-cased, which puts the bracketed name before "abc".
TEST_F(LicensesScreen, ModelFirstThenNamesIgnoringCaseWithSubtitles)
{
    show();
    ASSERT_EQ(page->phase(), LoadingPage::Phase::Shown);
    const QStringList order{QStringLiteral("Gemma 4 E4B"), QStringLiteral("<b>Zeta</b>"), QStringLiteral("abc"),
                            QStringLiteral("zlib")};
    EXPECT_EQ(visibleTiles(), order) << "'<' sorts before letters; case is ignored";
    EXPECT_EQ(tile(QStringLiteral("abc"))->subtitle(), QStringLiteral("2.0 · MIT"));
    EXPECT_EQ(tile(QStringLiteral("Gemma 4 E4B"))->subtitle(), QStringLiteral("QAT q4_0 · Apache-2.0"));
    // Names and subtitles come from the bundle: shown as written, never as markup.
    auto *title = tile(QStringLiteral("<b>Zeta</b>"))->findChild<QLabel *>(QStringLiteral("tile-title"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(tile(QStringLiteral("<b>Zeta</b>"))->findChild<QLabel *>(QStringLiteral("tile-subtitle"))->textFormat(),
              Qt::PlainText);
}

// Each row clears the field and types afresh. "A" lower-cases to "a", found in the model's name,
// the bracketed name and "abc" but not in "zlib"; no match swaps the list for the no-match label.
TEST_F(LicensesScreen, SearchFiltersOnTheTrimmedLowerCasedName)
{
    show();
    struct Row
    {
        const char *typed;
        QStringList listed;
    };
    const Row rows[] = {
        {" ZLIB ", {QStringLiteral("zlib")}},
        {"A", {QStringLiteral("Gemma 4 E4B"), QStringLiteral("<b>Zeta</b>"), QStringLiteral("abc")}},
        {"zzz", {}},
        {"", {QStringLiteral("Gemma 4 E4B"), QStringLiteral("<b>Zeta</b>"), QStringLiteral("abc"), QStringLiteral("zlib")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        search()->clear();
        QTest::keyClicks(search(), QString::fromLatin1(row.typed));
        EXPECT_EQ(page->query(), licenseQuery(QString::fromLatin1(row.typed)));
        if (row.listed.isEmpty()) {
            EXPECT_EQ(shown()->objectName(), QStringLiteral("licenses-no-match"));
            EXPECT_EQ(qobject_cast<QLabel *>(shown())->text(), QStringLiteral("No matching licenses."));
        } else {
            EXPECT_EQ(shown()->objectName(), QStringLiteral("licenses-list"));
            EXPECT_EQ(visibleTiles(), row.listed);
        }
    }
}

// The abc registry text differs from the bundle only in wrapping, so one text remains; zlib's
// differs, so two texts are joined; newpkg exists only in the registry. Each item page is closed
// before the next tap so the top page is the new one.
TEST_F(LicensesScreen, ItemPageShowsItsTextsJoinedAsPlainText)
{
    const LicenseRegistry registry{
        {{QStringLiteral("abc")}, {QStringLiteral("abc licence wrapped"), QStringLiteral("here")}}, // rewrapped
        {{QStringLiteral("zlib")}, {QStringLiteral("A different text")}},
        {{QStringLiteral("newpkg")}, {QStringLiteral("Only in the registry")}},
    };
    show(QStringLiteral("en"), registry);
    EXPECT_EQ(tile(QStringLiteral("newpkg"))->subtitle(), QString()) << "registry-only items have no subtitle";

    LicenseText *abc = openItem(QStringLiteral("abc"));
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(w.overlay->top()->findChild<QLabel *>(QStringLiteral("page-title"))->text(), QStringLiteral("abc"));
    EXPECT_EQ(abc->shownText(), QStringLiteral("abc licence\nwrapped here")) << "one text when only the wrapping differs";
    EXPECT_EQ(abc->notice(), nullptr);
    w.overlay->close(w.overlay->top());

    LicenseText *zlib = openItem(QStringLiteral("zlib"));
    ASSERT_NE(zlib, nullptr);
    EXPECT_EQ(zlib->shownText(),
              QStringLiteral("zlib licence text\n\n") + QString(16, QChar(0x2500)) + QStringLiteral("\n\nA different text"));
    w.overlay->close(w.overlay->top());

    LicenseText *markup = openItem(QStringLiteral("<b>Zeta</b>"));
    ASSERT_NE(markup, nullptr);
    EXPECT_TRUE(markup->shownText().contains(QStringLiteral("<dvratil@kde.org>")));
    auto *title = w.overlay->top()->findChild<QLabel *>(QStringLiteral("page-title"));
    EXPECT_EQ(title->text(), QStringLiteral("<b>Zeta</b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

// Built without an asset bundle or registry, the page reads the compiled-in bundle; openLicense
// opens an item by name without a tap.
TEST_F(LicensesScreen, ShippedQCoroCopyrightKeepsItsAddressVisible)
{
    // The compiled-in bundle, as the program reads it.
    auto *real = new InkfoldLicensesPage(QStringLiteral("en"), w.openUrl());
    pushLegalPage(w.overlay, real);
    ASSERT_TRUE(spinUntil([&] { return real->phase() == LoadingPage::Phase::Shown; }));
    EXPECT_EQ(real->shownNames().value(0), kGemmaLicenseName);
    real->openLicense(QStringLiteral("QCoro"));
    LegalWindow::settle();
    auto *text = w.overlay->top()->findChild<LicenseText *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->shownText().contains(QStringLiteral("<dvratil@kde.org>")));
}

// The notice carries two labels and three link buttons laid out left to right. Each click goes
// through the desktop bridge to the fake host, and the links must arrive in click order.
TEST_F(LicensesScreen, ModelPageHasTheNoticeWithTheMakersPages)
{
    show();
    LicenseText *text = openItem(kGemmaLicenseName);
    ASSERT_NE(text, nullptr);
    QWidget *notice = text->notice();
    ASSERT_NE(notice, nullptr);
    const auto strings = localizationsFor(QStringLiteral("en"));
    EXPECT_EQ(notice->findChild<QLabel *>(QStringLiteral("gemma-license-notice"))->text(),
              QStringLiteral("Google · Apache License 2.0\nDownloaded at first launch and run on this device. "
                             "Full license text follows."));
    EXPECT_EQ(notice->findChild<QLabel *>(QStringLiteral("gemma-terms-notice"))->text(), strings->gemmaTermsNotice());

    struct Row
    {
        const char *name;
        const char *label;
        const char *url;
    };
    const Row rows[] = {
        {"gemma-license", "Gemma 4 license ↗", build::kGemmaLicenseUrl},
        {"gemma-terms", "Gemma Terms of Use ↗", build::kGemmaTermsUrl},
        {"gemma-prohibited-use", "Prohibited Use Policy ↗", build::kGemmaProhibitedUseUrl},
    };
    QStringList expected;
    int lastX = -1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *button = notice->findChild<QAbstractButton *>(QString::fromLatin1(row.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(row.label));
        EXPECT_GT(button->x(), lastX) << "in this order";
        lastX = button->x();
        EXPECT_TRUE(QString::fromUtf8(row.url).startsWith(QStringLiteral("https://")));
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits for the host's reply before the next click, so the recorded links build up one per
        // row.
        w.drain();
        expected << QString::fromUtf8(row.url);
    }
    EXPECT_EQ(w.host.openedLinks, expected);

    // The notice stands above the text and scrolls with it.
    QTextEdit *view = text->view();
    // The cursor rectangle at the document start is the top of the first line of text.
    const int firstLine = view->cursorRect(QTextCursor(view->document())).top();
    EXPECT_GE(firstLine, notice->geometry().bottom()) << "the text starts below the notice";
    EXPECT_EQ(notice->parentWidget(), view->viewport());
}

// Each language shows a fresh page, opens the notices row and closes both pages before the next.
// The expected path comes from legalDocumentLanguage, so a UI language the bundle has no document
// for is checked against that mapping, not against a literal.
TEST_F(LicensesScreen, NoticesRowOpensTheDocumentInTheDocumentsLanguage)
{
    for (const char *language : {"en", "ko", "fr"}) {
        SCOPED_TRACE(language);
        show(QString::fromLatin1(language));
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("licenses-notices")), Qt::LeftButton);
        LegalWindow::settle();
        auto *notices = w.topAs<LegalDocumentPage>();
        ASSERT_NE(notices, nullptr);
        EXPECT_EQ(notices->path(), legalDocumentLanguage(QString::fromLatin1(language)) + "/THIRD-PARTY-NOTICES.md");
        EXPECT_EQ(page->findChild<NavigationTile *>(QStringLiteral("licenses-notices"))->subtitle(), QString());
        w.overlay->close(notices);
        w.overlay->close(page);
    }
}

// An entry whose file is absent fails the whole load. Retry reads the asset again, so the repaired
// bundle shows all four tiles.
TEST_F(LicensesScreen, EntryWithAMissingFileFailsTheLoadUntilRepaired)
{
    assets.inner.set(kLegalAssetKey,
                     legalAsset(Json::object(), Json::object(),
                                Json::array({entry("zlib", "1.3", "Zlib", {"en/licenses/zlib.txt"})})));
    show();
    EXPECT_EQ(page->phase(), LoadingPage::Phase::Failed);
    EXPECT_EQ(shown()->objectName(), QStringLiteral("load-error"));
    assets.inner.set(kLegalAssetKey, bundle());
    QTest::mouseClick(shown()->findChild<QAbstractButton *>(QStringLiteral("load-error-retry")), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return page->phase() == LoadingPage::Phase::Shown; }));
    EXPECT_EQ(visibleTiles().size(), 4);
}

// A locale change on the window triggers a second load; the tiles are reused, not rebuilt, and the
// typed "ab" still filters, leaving only "abc".
TEST_F(LicensesScreen, ReloadKeepsTheTilesAndTheQuery)
{
    show();
    NavigationTile *before = tile(QStringLiteral("abc"));
    QTest::keyClicks(search(), QStringLiteral("ab"));
    w.window.setLocale(QLocale(QLocale::Korean));
    EXPECT_TRUE(spinUntil([&] { return page->loadCount() == 2; }));
    LegalWindow::settle();
    EXPECT_EQ(tile(QStringLiteral("abc")), before) << "the same widget, not a new one";
    EXPECT_EQ(visibleTiles(), QStringList{QStringLiteral("abc")});
}

// In a 1400-wide page the column stops at 900 and sits in the middle, allowing 2 pixels for
// rounding.
TEST_F(LicensesScreen, ColumnIsAtMost900WideAndCentred)
{
    show();
    QWidget *column = search()->parentWidget();
    EXPECT_EQ(column->width(), 900);
    EXPECT_NEAR(column->geometry().center().x(), page->width() / 2, 2);
}

TEST(LicenseTextView, OneSelectableViewOfAllLinesWithRoomForTheNotice)
{
    QString text;
    for (int i = 1; i <= 81; ++i)
        text += QStringLiteral("line %1").arg(i) + (i % 3 == 0 ? QStringLiteral("\r\n") : i % 3 == 1 ? QStringLiteral("\r") : QStringLiteral("\n"));
    LicenseText view(text);
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    const QStringList lines = view.shownText().split(u'\n');
    ASSERT_EQ(lines.size(), 81) << "CR, LF and CRLF each end one line; the last break starts none";
    EXPECT_EQ(lines.first(), QStringLiteral("line 1"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 81"));
    EXPECT_TRUE(view.view()->isReadOnly());
    EXPECT_TRUE(view.view()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view.view()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_DOUBLE_EQ(view.view()->document()->lastBlock().blockFormat().lineHeight(), 150);
    EXPECT_EQ(view.view()->cursorRect(QTextCursor(view.view()->document())).left(), LicenseText::kPadding);

    // Select all and copy: the whole text in one piece.
    view.view()->selectAll();
    // selectedText marks each paragraph break with one U+2029 character, matching one '\n' in the
    // shown text, so equal sizes mean everything was selected.
    EXPECT_EQ(view.view()->textCursor().selectedText().size(), view.shownText().size());
}
