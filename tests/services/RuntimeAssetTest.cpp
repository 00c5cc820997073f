#include "app/services/RuntimeAsset.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using namespace inkfold;

// The catalogue the build carries: each address (when the build has one) is an https
// address pinned to one revision whose last part is the entry's file name, next to a
// digest in the form the verify step compares.
TEST(RuntimeAsset, TheBuiltCatalogueNamesItsFilesAndPinsTheirRevisions)
{
    const ModelCatalogue &catalogue = modelCatalogue();
    ASSERT_EQ(catalogue.size(), 3u);
    static const QRegularExpression pinned(QStringLiteral("/resolve/[0-9a-f]{40}/"));
    for (const auto &[tag, asset] : catalogue) {
        SCOPED_TRACE(tag.toStdString());
        if (asset.url.isEmpty() && asset.sha256.isEmpty())
            continue; // a build configured without addresses
        const QUrl url(asset.url, QUrl::StrictMode);
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_TRUE(url.path().endsWith(QLatin1Char('/') + asset.fileName)) << asset.url.toStdString();
        EXPECT_TRUE(pinned.match(url.path()).hasMatch()) << asset.url.toStdString();
        EXPECT_TRUE(asset.downloadable());
    }
    EXPECT_EQ(requiredModelTags(), QStringList{QStringLiteral("gemma4-e4b-QAT-q4_0")});
}
