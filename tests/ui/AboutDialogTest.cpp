// The about dialog: what it shows in each UI language and where its rows lead.
#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"
#include "app/support/BuildSettings.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/NavigationTile.h"
#include "tests/ui/LegalTestSupport.h"
#include "tests/testkit/QStringPrinting.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Fixture around a legal-test window: open() shows the about dialog on its overlay and keeps the
// completion that reports its closing; calling open() again replaces both with the new dialog's.
struct About : ::testing::Test
{
    LegalWindow w;
    AboutDialog *dialog = nullptr;
    Completion<QVariant> closed;

    void open(const QString &uiLanguage)
    {
        // Links go through the window's openUrl(), and the link tests read what reached w.host.
        closed = showAbout(w.overlay, w.openUrl(), uiLanguage);
        dialog = w.topAs<AboutDialog>();
        ASSERT_NE(dialog, nullptr);
        // Pending layout and events run before any widget is looked up or measured.
        LegalWindow::settle();
    }

    template<typename T = QWidget>
    T *find(const char *name)
    {
        // Searches all the dialog's descendants by object name; the result is null when none
        // matches.
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }

    void click(const char *name)
    {
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        // A real mouse click followed by settle(), so the page it opens or the close it causes has
        // happened before the caller checks.
        QTest::mouseClick(button, Qt::LeftButton);
        LegalWindow::settle();
    }

    QStringList chipTexts()
    {
        QStringList texts;
        // Each chip holds a QLabel whose text is taken: version first, then channel.
        for (const char *name : {"about-version", "about-channel"})
            texts << find(name)->findChild<QLabel *>()->text();
        return texts;
    }
};

} // namespace

TEST_F(About, DocumentsFollowTheUiLanguageAndSayWhenTheyAreInEnglish)
{
    struct Row
    {
        const char *uiLanguage;
        const char *privacy;
        const char *terms;
        bool englishNote;
    };
    // Korean, with or without a region, gets the Korean documents; the other languages fall back
    // to the English files, and only then do the document tiles carry the note that the document
    // is shown in English.
    const Row rows[] = {
        {"ko", "ko/PRIVACY.md", "ko/EULA.md", false},
        {"ko-KR", "ko/PRIVACY.md", "ko/EULA.md", false},
        {"en", "en/PRIVACY.md", "en/EULA.md", false},
        {"de", "en/PRIVACY.md", "en/EULA.md", true},
        {"zh-TW", "en/PRIVACY.md", "en/EULA.md", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.uiLanguage);
        const QString language = QString::fromLatin1(row.uiLanguage);
        open(language);
        // The expected subtitle is empty for languages that have their own documents.
        const QString note = row.englishNote ? localizationsFor(language)->documentShownInEnglish() : QString();
        EXPECT_EQ(find<NavigationTile>("about-privacy")->subtitle(), note);
        EXPECT_EQ(find<NavigationTile>("about-terms")->subtitle(), note);
        EXPECT_EQ(find<NavigationTile>("about-licenses")->subtitle(), QString()) << "never on the licences";
        EXPECT_EQ(find<QLabel>("about-title")->text(), appDisplayName(language));

        // Each document tile opens its page over the dialog, and the page's back button must
        // return to that same dialog, so both tiles are checked from one open().
        for (auto [tile, path] : {std::pair{"about-privacy", row.privacy}, std::pair{"about-terms", row.terms}}) {
            click(tile);
            auto *page = w.topAs<LegalDocumentPage>();
            ASSERT_NE(page, nullptr) << tile;
            EXPECT_EQ(page->path(), QString::fromLatin1(path));
            EXPECT_EQ(page->uiLanguage(), language);
            EXPECT_EQ(w.overlay->layerCount(), 2) << "the dialog stays below the page";
            QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("page-back")), Qt::LeftButton);
            LegalWindow::settle();
            EXPECT_EQ(w.overlay->top(), dialog) << "back returns to the dialog";
        }
        // Closing completes the promise from showAbout and empties the overlay, so the next row's
        // open() starts with no layers.
        click("about-close");
        EXPECT_TRUE(closed.isCompleted());
        EXPECT_EQ(w.overlay->layerCount(), 0);
    }
}

TEST_F(About, ShowsTheProductVersionChannelAndNotice)
{
    open(QStringLiteral("en"));
    // The channel chip reads the same in every language, which the Korean check below confirms.
    EXPECT_EQ(chipTexts(), (QStringList{QStringLiteral("Version 1.0.10.0"), QStringLiteral("Release · Release")}));
    EXPECT_EQ(find<QLabel>("about-notice-text")->text(),
              QStringLiteral("Translation and correction run on this device. Check AI results before using them."));
    // The website button shows websiteLabel's short form of the URL, with the scheme removed.
    EXPECT_EQ(find<QAbstractButton>("about-website")->text(), websiteLabel(QString::fromUtf8(build::kWebsiteUrl)));
    EXPECT_FALSE(find<QAbstractButton>("about-website")->text().contains(QStringLiteral("://")));
    EXPECT_EQ(find<NavigationTile>("about-contact")->title(), QString::fromUtf8(build::kContactEmail));
    EXPECT_EQ(find<QAbstractButton>("about-close")->text(), QStringLiteral("Close"));
    // The scroll area's content is kept at the dialog's fixed content width.
    EXPECT_EQ(dialog->scrollArea()->widget()->width(), AboutDialog::kContentWidth);

    open(QStringLiteral("ko"));
    EXPECT_EQ(chipTexts()[0], localizationsFor(QStringLiteral("ko"))->versionLabel(QStringLiteral("1.0.10.0")));
    EXPECT_EQ(chipTexts()[1], QStringLiteral("Release · Release")) << "the same in every language";
}

TEST_F(About, WebsiteAndContactOpenOutsideTheApp)
{
    open(QStringLiteral("en"));
    click("about-website");
    w.drain();
    click("about-contact");
    w.drain();
    EXPECT_EQ(w.host.openedLinks, (QStringList{QString::fromUtf8(build::kWebsiteUrl),
                                               QStringLiteral("mailto:") + QString::fromUtf8(build::kContactEmail)}));
    EXPECT_EQ(w.overlay->top(), dialog) << "the dialog stays open";
}

TEST_F(About, RefusedContactLinkTellsOnlyWhileTheDialogIsOpen)
{
    // The test host refuses to open links, which the open dialog reports as one overlay message.
    w.host.systemOpensLinks = false;
    open(QStringLiteral("en"));
    click("about-contact");
    w.drain();
    EXPECT_EQ(w.overlay->messageCount(), 1);

    // Second part: the same refusal now arrives after the dialog has closed, and then must add no
    // message.
    open(QStringLiteral("en"));
    const int before = w.overlay->messageCount();
    // Closed before the host answers.
    QTest::mouseClick(find<QAbstractButton>("about-contact"), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>("about-close"), Qt::LeftButton);
    w.drain();
    // Two calls in all: the refused one from the first dialog and this one.
    EXPECT_EQ(w.host.calls.size(), 2u) << "the request did go out";
    EXPECT_EQ(w.overlay->messageCount(), before);
}

TEST_F(About, LicencesRowOpensTheLicencesPage)
{
    open(QStringLiteral("ko"));
    click("about-licenses");
    auto *page = w.topAs<InkfoldLicensesPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("page-title"))->text(),
              localizationsFor(QStringLiteral("ko"))->licenses());
}

TEST_F(About, DividersStartWhereTheTitlesStart)
{
    open(QStringLiteral("en"));
    auto *privacy = find<NavigationTile>("about-privacy");
    QWidget *group = privacy->parentWidget();
    // The group holding the tiles is rendered to an image so that divider pixels can be sampled.
    const QImage image = render(group);
    const QColor line = Theme::active().colors.outlineVariant;
    // The divider is looked for on the row halfway between the privacy tile's bottom and the terms
    // tile's top, e.g. bottom 55 and top 57 give row 56.
    const int between = (privacy->geometry().bottom() + find<NavigationTile>("about-terms")->geometry().top()) / 2;
    auto isLine = [&](int x) { return image.pixelColor(x, between) == line; };
    EXPECT_FALSE(isLine(AboutDialog::kDividerIndent - 8)) << "no line under the icon";
    EXPECT_TRUE(isLine(AboutDialog::kDividerIndent + 8));
    EXPECT_TRUE(isLine(group->width() - 20));
    EXPECT_EQ(privacy->findChild<QLabel *>(QStringLiteral("tile-title"))->x(), AboutDialog::kDividerIndent);
}

TEST_F(About, LongSubtitlesDoNotLeaveANeedlessScrollBar)
{
    // A tall window gives the German dialog, whose document tiles carry the English-note
    // subtitles, room to fit without scrolling.
    w.window.resize(900, 1000);
    open(QStringLiteral("de"));
    QScrollArea *scroll = dialog->scrollArea();
    // A second settle, so a layout pass queued by the first has run before heights are compared.
    LegalWindow::settle();
    EXPECT_LE(scroll->widget()->height(), scroll->viewport()->height()) << "everything fits";
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->widget()->width(), AboutDialog::kContentWidth);
}

TEST(WebsiteLabel, DropsSchemeAndTrailingSlash)
{
    // The scheme and a trailing slash are removed, a path is kept, and a bare host comes back
    // unchanged.
    const std::pair<const char *, const char *> rows[] = {
        {"https://inkfold.app", "inkfold.app"},
        {"https://inkfold.app/", "inkfold.app"},
        {"https://www.example.com/product/", "www.example.com/product"},
        {"inkfold.app", "inkfold.app"},
    };
    for (auto [url, label] : rows)
        EXPECT_EQ(websiteLabel(QString::fromLatin1(url)), QString::fromLatin1(label)) << url;
}
