/*
 * Checks the text and numbers the runtime setup screen shows while AI files download. The tests
 * cover the size prompt, the byte line and bar value, which parts show in each phase, and the
 * phase label taken from the status and a model catalogue. They also cover speed and time left,
 * and the detail line built from a DownloadEstimate fed one timed sample a second. Cases are
 * tables run in a loop, and each failure prints its inputs. The default locale is German during
 * every test, so any locale-dependent formatting shows up as a mismatch.
 */
#include "app/ui/RuntimeSetupText.h"

#include "app/l10n/Localizations.h"
#include "tests/testkit/QStringPrinting.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace inkfold {
namespace {

using namespace std::chrono;

// Every number must keep its point and its decimals whatever the default locale says;
// German would write "5,2" and group thousands.
class RuntimeSetupText : public ::testing::Test
{
protected:
    // _saved is built with the fixture, before SetUp, so it holds the earlier default locale, and
    // TearDown puts that back for the next test.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(_saved); }

    const std::unique_ptr<AppLocalizations> en = localizationsFor("en");
    const std::unique_ptr<AppLocalizations> ko = localizationsFor("ko");

private:
    QLocale _saved;
};

TEST_F(RuntimeSetupText, DownloadSizeText)
{
    const QString missing = "Download the missing AI files to translate and edit offline.\nAbout ";
    const QString missingEnd = "—you can pause and resume anytime.";
    const QString required = "Please download the files needed to run the app.\nAbout ";
    struct Case
    {
        qint64 modelBytes, runtimeBytes;
        QString text;
    };
    // Sizes use decimal units with one decimal: 5154941280 bytes is 5.15 GB, shown as 5.2 GB.
    // 999999999 stays below 10^9, so it is given in MB, and 999.999999 rounds to 1000.0 MB rather
    // than switching to GB. With no model bytes, the required-files wording applies and ends with
    // a period.
    const Case cases[] = {
        {5154941280, 0, missing + "5.2 GB" + missingEnd},
        {999999999, 0, missing + "1000.0 MB" + missingEnd},
        {1000000000, 0, missing + "1.0 GB" + missingEnd},
        {3000000, 0, missing + "3.0 MB" + missingEnd},
        // The size is the sum, even when the model bytes alone choose the wording.
        {999999999, 1, missing + "1.0 GB" + missingEnd},
        {0, 150000000, required + "150.0 MB."},
        {0, 0, "Please check that the required files are installed."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(downloadSizeText(*en, c.modelBytes, c.runtimeBytes), c.text) << c.modelBytes << "+" << c.runtimeBytes;
    EXPECT_EQ(downloadSizeText(*ko, 5154941280, 0),
              "오프라인으로 번역하고 편집하려면 누락된 AI 파일을 다운로드하세요.\n약 5.2 GB—언제든지 일시 정지하고 다시 이어 받을 수 "
              "있습니다.");
}

TEST_F(RuntimeSetupText, ByteLineAndBarValue)
{
    struct Case
    {
        qint64 received, total;
        QString line;
        int value; // of 10000
    };
    // The line gives both counts in GB with two decimals and the percent with one, while the bar
    // value is out of 10000 and truncated. 1230000000 / 5150000000 is 0.23883, so the line shows
    // 23.9% but the bar is 2388. For 1 / 3 both counts print 0.00 GB.
    const Case cases[] = {
        {1230000000, 5150000000, "1.23 / 5.15 GB · 23.9%", 2388},
        {0, 5154941280, "0.00 / 5.15 GB · 0.0%", 0},
        {2577470640, 5154941280, "2.58 / 5.15 GB · 50.0%", 5000},
        {5154941280, 5154941280, "5.15 / 5.15 GB · 100.0%", 10000},
        {1, 3, "0.00 / 0.00 GB · 33.3%", 3333},
        // Byte counts far beyond an int still map onto the bar.
        {4611686018427387904, 9223372036854775807, "4611686018.43 / 9223372036.85 GB · 50.0%", 5000},
        // An unknown total has neither.
        {100, 0, "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(byteProgressText(c.received, c.total), c.line) << c.received << "/" << c.total;
        // Both functions get the same pair. Multiplying 2^62 by 10000 does not fit in a qint64, so
        // the half-full row holds the bar at 5000 without that product.
        EXPECT_EQ(setupProgressValue(c.received, c.total), c.value) << c.received << "/" << c.total;
    }
    // A count outside 0 .. total never leaves the bar's range.
    EXPECT_EQ(setupProgressValue(-5, 100), 0);
    EXPECT_EQ(setupProgressValue(150, 100), kSetupProgressMaximum);
}

TEST_F(RuntimeSetupText, WhatShowsInWhichPhase)
{
    struct Case
    {
        QString status;
        qint64 total;
        bool byteProgress, detail;
    };
    // The byte line needs a Downloading status and a known total. The detail row follows the
    // status alone: it shows while downloading even with a zero total, and not while verifying,
    // retrying or with an empty status.
    const Case cases[] = {
        {"Downloading gemma-4-E4B_q4_0-it.gguf", 5154941280, true, true},
        {"Downloading gemma-4-E4B_q4_0-it.gguf", 0, false, true},
        {"Verifying gemma-4-E4B_q4_0-it.gguf", 5154941280, false, false},
        {"Retrying gemma-4-E4B_q4_0-it.gguf", 5154941280, false, false},
        {"", 5154941280, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(showsByteProgress(c.status, c.total), c.byteProgress) << c.status.toStdString() << " " << c.total;
        EXPECT_EQ(showsProgressDetail(c.status), c.detail) << c.status.toStdString();
    }
}

TEST_F(RuntimeSetupText, PhaseLabel)
{
    // The test's own catalogue; the entry without a name must not match every status.
    const ModelCatalogue own{{"tiny", {"tiny-model.gguf", "http://127.0.0.1/tiny", QString(64, u'a'), 3000000}},
                             {"unnamed", {"", "", "", 1}}};
    struct Case
    {
        const ModelCatalogue *catalogue;
        QString status;
        QString label;
    };
    // The download label depends on whether the named file is in the catalogue passed in. The same
    // gguf name reads as required files under the test's own catalogue but as the AI model under
    // modelCatalogue(). A lower-case verb, an unknown verb and an empty status all fall back to
    // Finishing setup.
    const Case cases[] = {
        {&own, "", "Finishing setup…"},
        {&own, "Downloading tiny-model.gguf", "Downloading AI model…"},
        {&own, "Downloading gemma-4-E4B_q4_0-it.gguf", "Downloading required files…"},
        {&own, "Downloading llama-server", "Downloading required files…"},
        {&modelCatalogue(), "Downloading gemma-4-E4B_q4_0-it.gguf", "Downloading AI model…"},
        {&own, "Retrying tiny-model.gguf", "Connection interrupted. Retrying…"},
        {&own, "Verifying tiny-model.gguf", "Checking files…"},
        {&own, "downloading tiny-model.gguf", "Finishing setup…"},
        {&own, "Installing tiny-model.gguf", "Finishing setup…"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(phaseLabel(*en, *c.catalogue, c.status), c.label) << c.status.toStdString();
    EXPECT_EQ(phaseLabel(*ko, own, "Downloading tiny-model.gguf"), "AI 모델 다운로드 중…");
}

TEST_F(RuntimeSetupText, SpeedAndTimeLeft)
{
    // From 1,000,000 bytes a second the speed is MB/s with one decimal; below that it is KB/s
    // rounded to whole numbers. For example, 999499 is 999.499 KB, shown as 999 KB/s, and 1499
    // becomes 1 KB/s.
    const std::pair<double, QString> speeds[] = {
        {2500000, "2.5 MB/s"}, {800000, "800 KB/s"}, {1000000, "1.0 MB/s"},
        {999499, "999 KB/s"},  {12345678, "12.3 MB/s"}, {1499, "1 KB/s"},
    };
    for (const auto &[rate, text] : speeds)
        EXPECT_EQ(downloadSpeedText(rate), text) << rate;

    // Under 60 s reads as less than a minute. From 60 to 3599 s whole minutes are rounded up, so
    // 61 and 120 both give 2 min and 3599 gives 60. From 3600 s, hours take one decimal: 5400
    // gives 1.5 hr.
    const std::pair<qint64, QString> times[] = {
        {0, "less than a minute left"},  {59, "less than a minute left"}, {60, "about 1 min left"},
        {61, "about 2 min left"},        {120, "about 2 min left"},       {121, "about 3 min left"},
        {3599, "about 60 min left"},     {3600, "about 1.0 hr left"},     {5400, "about 1.5 hr left"},
        {36000, "about 10.0 hr left"},
    };
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(timeLeftText(*en, seconds), text) << seconds;
    EXPECT_EQ(timeLeftText(*ko, 61), "약 2분 남음");
    EXPECT_EQ(timeLeftText(*ko, 3600), "약 1.0시간 남음");
}

// A download reported once a second from 0 s to `seconds` at a steady rate, with
// `secondsLeft` of bytes still to come at that rate.
struct Download
{
    qint64 rate;
    int seconds;
    qint64 secondsLeft;
};

TEST_F(RuntimeSetupText, ProgressDetailOverAnEstimate)
{
    const QString status = "Downloading gemma-4-E4B_q4_0-it.gguf";
    struct Case
    {
        const char *name;
        Download download;
        DownloadEstimate::Time elapsed;
        bool complete;
        qint64 total; // -1: received plus the bytes still to come
        QString text;
    };
    // Samples run from 0 through download.seconds, so elapsed is measured against the last one. A
    // last sample at 4 s with elapsed 9 s leaves 5 s without news, which reads as stalled, while 1
    // µs less still shows the rate. Samples only at 0, 1 and 2 s, or a zero total, give no
    // estimate yet. Complete wins after a single second. In the timed rows, the time left is
    // secondsLeft.
    const Case cases[] = {
        {"complete, before any rate", {800000, 1, 0}, seconds(1), true, -1, "Download complete"},
        {"stalled 5 s", {1000000, 4, 600}, seconds(9), false, -1, "Waiting for download…"},
        {"not yet stalled", {1000000, 4, 600}, seconds(9) - microseconds(1), false, -1,
         "1.0 MB/s · about 10 min left"},
        {"under 3 s of samples", {2500000, 2, 600}, seconds(2), false, -1, "Estimating time remaining…"},
        {"unknown total", {2500000, 4, 0}, seconds(4), false, 0, "Estimating time remaining…"},
        {"T 59", {2500000, 4, 59}, seconds(4), false, -1, "2.5 MB/s · less than a minute left"},
        {"T 60", {800000, 4, 60}, seconds(4), false, -1, "800 KB/s · about 1 min left"},
        {"T 61", {2500000, 4, 61}, seconds(4), false, -1, "2.5 MB/s · about 2 min left"},
        {"T 3600", {800000, 4, 3600}, seconds(4), false, -1, "800 KB/s · about 1.0 hr left"},
    };
    for (const Case &c : cases) {
        const Download &d = c.download;
        const qint64 received = d.rate * d.seconds;
        // The total is received when complete, the case's own total when it is 0 or more, and
        // otherwise received plus rate × secondsLeft. For T 61 that is 10,000,000 + 2,500,000 × 61
        // = 162,500,000 bytes.
        const qint64 total = c.complete ? received : c.total >= 0 ? c.total : received + d.rate * d.secondsLeft;
        DownloadEstimate estimate;
        for (int second = 0; second <= d.seconds; ++second)
            estimate.update(status, d.rate * second, total, seconds(second));
        EXPECT_EQ(progressDetail(*en, estimate, received, total, c.elapsed), c.text) << c.name;
    }
}

TEST_F(RuntimeSetupText, ProgressDetailInKorean)
{
    DownloadEstimate estimate;
    // Five samples at 2,500,000 bytes a second toward 65 × 2,500,000 bytes leave 61 s, the same as
    // the English T 61 row.
    for (int second = 0; second <= 4; ++second)
        estimate.update("Downloading a.gguf", 2500000LL * second, 2500000LL * (4 + 61), seconds(second));
    EXPECT_EQ(progressDetail(*ko, estimate, 2500000LL * 4, 2500000LL * 65, seconds(4)), "2.5 MB/s · 약 2분 남음");
    DownloadEstimate early;
    early.update("Downloading a.gguf", 0, 100, seconds(0));
    EXPECT_EQ(progressDetail(*ko, early, 0, 100, seconds(0)), "남은 시간 계산 중…");
}

} // namespace
} // namespace inkfold
