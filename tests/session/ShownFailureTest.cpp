// What the screens show of a failure: the catalogue's words in the UI language for the
// failures it knows, and any other failure's text without the developer's type word.
#include "app/l10n/Localizations.h"
#include "app/services/AppConfig.h"
#include "app/services/DesktopRuntime.h"
#include "app/session/ShownFailure.h"
#include "app/support/Failure.h"
#include "tests/testkit/QStringPrinting.h"

#include <gtest/gtest.h>

using namespace inkfold;

// Each row pairs a failure's text with what the screen shows. Leading type words such as
// "HttpException", "StateError" or "Bad state", each followed by ": ", are dropped, and a run of
// them goes together: "HttpException: Bad state: empty response" becomes "empty response". Texts
// whose first word is none of these keep every word, and so does a type word with nothing after
// it.
TEST(ShownFailure, TypeWordsInFrontAreLeftOut)
{
    const struct
    {
        const char *text;
        const char *shown;
    } rows[] = {
        {"HttpException: connection failed: Host not found", "connection failed: Host not found"},
        {"Bad state: Checksum mismatch: /models/a.gguf", "Checksum mismatch: /models/a.gguf"},
        {"TimeoutException: response timed out", "response timed out"},
        {"FormatException: Unexpected character", "Unexpected character"},
        {"HttpException: Bad state: empty response", "empty response"},
        {"StateError: no element", "no element"},
        // Texts that only look alike stay whole.
        {"HTTP 500: Internal Server Error", "HTTP 500: Internal Server Error"},
        {"Model file missing", "Model file missing"},
        {"Error: disk full", "Error: disk full"},
        {"HttpException: ", "HttpException: "},
        {"", ""},
    };
    // Streaming the row's text after the check names the failing row in the report.
    for (const auto &row : rows)
        EXPECT_EQ(withoutTypePrefix(QString::fromUtf8(row.text)), QString::fromUtf8(row.shown)) << row.text;

    // Failures the catalogue does not know show their own message, as the rows above would leave
    // it.
    const auto en = localizationsFor(QStringLiteral("en"));
    EXPECT_EQ(shownFailure(std::make_exception_ptr(HttpFailure(QStringLiteral("HTTP 404: gone"))), *en),
              QStringLiteral("HTTP 404: gone"));
    EXPECT_EQ(shownFailure(std::make_exception_ptr(StateError(QStringLiteral("empty response"))), *en),
              QStringLiteral("empty response"));
}

// A missing full stop is added in the UI language's own form: "." for English, Korean and German,
// and "。" for Simplified Chinese. A text that already ends in "." or "?", ends in ")", or runs
// over more than one line is kept whole. An empty text stays empty.
TEST(ShownFailure, AFailureBetweenSentencesEndsAsOne)
{
    const struct
    {
        const char *text;
        const char *language;
        const char *shown;
    } rows[] = {
        {"Use 1–26 models with distinct tags and ports", "en", "Use 1–26 models with distinct tags and ports."},
        {"모델은 1–26개까지, 서로 다른 태그와 포트로 설정하세요", "ko", "모델은 1–26개까지, 서로 다른 태그와 포트로 설정하세요."},
        {"最多使用 26 个模型", "zh-Hans", "最多使用 26 个模型。"},
        {"Port 8080", "de", "Port 8080."},
        {"Invalid configuration.", "en", "Invalid configuration."},
        {"Is it there?", "en", "Is it there?"},
        {"PlatformException(backup, read-only, null)", "en", "PlatformException(backup, read-only, null)"},
        {"Install it.\nconfig.json: /home/kim/config.json", "en", "Install it.\nconfig.json: /home/kim/config.json"},
        {"", "en", ""},
    };
    for (const auto &row : rows) {
        // Any failing check in this turn is labelled with the row's text.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(asSentence(QString::fromUtf8(row.text), QString::fromLatin1(row.language)), QString::fromUtf8(row.shown));
    }
}

TEST(ShownFailure, KnownFailuresReadInTheUiLanguage)
{
    // The same mapping is checked in three UI languages, so a catalogue entry that is missing or
    // wrong in any one of them shows up.
    for (const char *code : {"en", "ko", "de"}) {
        SCOPED_TRACE(code);
        const auto texts = localizationsFor(QString::fromLatin1(code));
        EXPECT_EQ(shownFailure(std::make_exception_ptr(LanesError()), *texts), texts->modelLanesInvalid());
        EXPECT_EQ(shownFailure(std::make_exception_ptr(InvalidConfiguration()), *texts), texts->invalidConfiguration());

        // "bundled" was looked for on PATH too; a configured path alone.
        const QString config = QStringLiteral("/home/kim/.local/share/inkfold/config.json");
        // When the flag is true, the text joins the missing-program heading, the not-on-PATH line
        // for the program and "config.json: " with the config path, separated by newlines.
        const ServerProgramMissing onPath(QStringLiteral("/opt/libexec/inkfold/llama-b10621/llama-server"), true, config);
        EXPECT_EQ(shownFailure(std::make_exception_ptr(onPath), *texts),
                  texts->serverProgramMissing() + QLatin1Char('\n')
                      + texts->serverNotOnPath(QStringLiteral("/opt/libexec/inkfold/llama-b10621/llama-server"))
                      + QStringLiteral("\nconfig.json: ") + config);
        // When the flag is false, the configured-path heading and the not-found-at line come
        // first, followed by the same config line.
        const ServerProgramMissing configured(QStringLiteral("/srv/llama-server"), false, config);
        EXPECT_EQ(shownFailure(std::make_exception_ptr(configured), *texts),
                  texts->serverPathMissing() + QLatin1Char('\n') + texts->serverNotFoundAt(QStringLiteral("/srv/llama-server"))
                      + QStringLiteral("\nconfig.json: ") + config);
    }
    // The failures keep their English text for logs and records.
    EXPECT_EQ(LanesError().text(), QStringLiteral("Use 1–26 models with distinct tags and ports"));
    EXPECT_EQ(InvalidConfiguration().text(), QStringLiteral("Invalid configuration"));
    const auto ko = localizationsFor(QStringLiteral("ko"));
    // The Korean catalogue entry differs from the failure's English text, so the check above
    // cannot pass by the screen showing text() itself.
    EXPECT_NE(ko->modelLanesInvalid(), LanesError().text());
}
