// The row that leads somewhere: texts wrap without being cut, and the whole row is a button.
#include "app/ui/widgets/NavigationTile.h"
#include "tests/testkit/QStringPrinting.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace inkfold;

// The tile sits in a column with no margins or spacing and a stretch below it, so it gets only the
// height it asks for; at each width both labels must get at least their heightForWidth, stay
// inside the tile and start right of kTextIndent.
TEST(NavigationTile, WrappedTextsGetTheirWholeHeightAtEveryWidth)
{
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tile = new NavigationTile(Icon::Shield, QStringLiteral("Datenschutzerklärung und weitere Angaben zum Produkt"));
    tile->setSubtitle(QStringLiteral("Dieses Dokument wird auf Englisch angezeigt, weil es keine Übersetzung gibt."));
    layout->addWidget(tile);
    layout->addStretch(1);
    column.show();
    // Going from 600 to 200 pixels pushes the long German texts onto more lines, so a tile that
    // did not grow with its wrapped labels fails at the narrow widths first.
    for (int width : {600, 320, 200}) {
        SCOPED_TRACE(width);
        column.resize(width, 600);
        // The resize only queues the layout work, and processEvents runs it before any geometry is
        // read.
        QApplication::processEvents();
        for (const char *name : {"tile-title", "tile-subtitle"}) {
            auto *label = tile->findChild<QLabel *>(QString::fromLatin1(name));
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " is not cut";
            EXPECT_LE(label->geometry().bottom(), tile->height()) << name << " stays inside the row";
            EXPECT_GE(label->x(), NavigationTile::kTextIndent) << "beside the icon";
        }
        // The title ends strictly above the subtitle's top, so the two labels never overlap.
        EXPECT_LT(tile->findChild<QLabel *>(QStringLiteral("tile-title"))->geometry().bottom(),
                  tile->findChild<QLabel *>(QStringLiteral("tile-subtitle"))->y());
    }
    // An empty subtitle must hide its label rather than leave an empty line in the row.
    tile->setSubtitle(QString());
    QApplication::processEvents();
    EXPECT_FALSE(tile->findChild<QLabel *>(QStringLiteral("tile-subtitle"))->isVisible());
}

TEST(NavigationTile, ClickOrSpaceAnywhereOnTheRowActivatesIt)
{
    // No icon is given here, yet the row still works as a QAbstractButton, so clicks are counted
    // through its clicked signal.
    NavigationTile tile(std::nullopt, QStringLiteral("Third-Party Notices"));
    tile.resize(400, 48);
    tile.show();
    QSignalSpy clicked(&tile, &QAbstractButton::clicked);
    // On the title text: the label lets the click through to the row.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, tile.findChild<QLabel *>(QStringLiteral("tile-title"))->geometry().center());
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(390, 24)); // on the chevron
    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Space);
    // One click on the title, one on the chevron and one Space press make three.
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_EQ(tile.text(), QStringLiteral("Third-Party Notices")) << "what assistive technology reads";
}
