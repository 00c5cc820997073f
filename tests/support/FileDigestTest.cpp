/*
 * Checks sha256OfFile against Qt's own hash over a multi-block file, against a fixed digest for an
 * empty file, for a thrown std::system_error on a missing path, and for an empty result when the
 * stop flag is already set.
 */
#include "app/support/FileDigest.h"
#include "tests/testkit/TestFiles.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>

using namespace inkfold;

TEST(FileDigest, Sha256OfFileMatchesAKnownDigestAcrossBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The size is odd, so any power-of-two block size above one byte leaves a partial last block;
    // the i / 251 term keeps the bytes from repeating every 256, so blocks at different offsets
    // differ and a misordered block would change the digest.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + 7 + i / 251) & 0xff);
    test::writePlain(dir.path() + "/f", bytes);
    EXPECT_EQ(sha256OfFile(dir.path() + "/f"),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    test::writePlain(dir.path() + "/empty", QByteArray());
    EXPECT_EQ(sha256OfFile(dir.path() + "/empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A missing file is an exception, not an empty digest; the empty result is left to mean a
    // stop.
    EXPECT_THROW(sha256OfFile(dir.path() + "/missing"), std::system_error);

    // A stop asked for before the first block gives no digest.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(sha256OfFile(dir.path() + "/f", stop), QString());
}
