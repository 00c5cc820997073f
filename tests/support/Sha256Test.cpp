#include "app/support/Sha256.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(Sha256, LowerCaseHexOfTheUtf8Bytes)
{
    const struct
    {
        QString text;
        const char *digest;
    } cases[] = {
        {QString(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QStringLiteral("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Hangul: the UTF-8 bytes are hashed, not UTF-16 units or a local encoding.
        {QStringLiteral("한글"), "bd87f9bb68b67d2fa1cb82b6751820e946d5b1316d25d5fd96512fb4be44a2a8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha256Hex(c.text), QString::fromLatin1(c.digest)) << c.text.toStdString();
}
