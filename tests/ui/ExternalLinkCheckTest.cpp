// Only strictly parsed https and mailto links may leave the application.
#include "app/ui/ExternalLinkCheck.h"

#include <gtest/gtest.h>

using namespace inkfold;

// Covers scheme letter case, other schemes, malformed URLs (a space in the host, a bad percent
// escape), relative and scheme-relative paths, empty input and a leading space; only https and
// mailto pass.
TEST(ExternalLinkCheck, OnlyHttpsAndMailto)
{
    const struct
    {
        const char *link;
        bool opens;
    } cases[] = {
        {"https://inkfold.app", true},
        {"https://inkfold.app/privacy?lang=ko#top", true},
        {"HTTPS://INKFOLD.APP/", true},
        {"Https://inkfold.app", true},
        {"mailto:support@inkfold.app", true},
        {"MAILTO:support@inkfold.app", true},
        {"http://inkfold.app", false},
        {"file:///etc/passwd", false},
        {"file:en/EULA.md", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"ftp://inkfold.app", false},
        {"https://a b", false},
        {"https://inkfold.app/%zz", false},
        {"EULA.md", false},
        {"../en/licenses/LGPL-3.0.txt", false},
        {"//inkfold.app/x", false},
        {"", false},
        {" https://inkfold.app", false},
    };
    // The link is quoted in the failure output so that the empty and leading-space cases stay
    // visible.
    for (const auto &c : cases)
        EXPECT_EQ(isOpenableExternalLink(QString::fromUtf8(c.link)), c.opens) << '"' << c.link << '"';
}
