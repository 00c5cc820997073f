/*
 * Tests Utf8LineReader, which turns byte chunks into lines. push takes a chunk and appends the
 * lines it completes, finish flushes a last unterminated line, and both return false on invalid
 * UTF-8. The cases cover LF, CR and CRLF endings, a CR split from its LF across chunks, characters
 * split across chunks, and malformed input; the second test cuts one stream at every byte and
 * requires the same lines each time.
 */
#include "app/core/engine/Utf8LineReader.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Feeds the chunks in order; returns the lines, or "<malformed>" at the first error.
QStringList readChunks(const std::vector<QByteArray> &chunks)
{
    Utf8LineReader reader;
    QStringList lines;
    // The first failing push ends the read, and the lines gathered so far give way to a single
    // marker.
    for (const auto &chunk : chunks)
        if (!reader.push(chunk, lines))
            return {QStringLiteral("<malformed>")};
    // finish emits the pending last line and fails if the stream ends inside a character.
    if (!reader.finish(lines))
        return {QStringLiteral("<malformed>")};
    return lines;
}

} // namespace

TEST(Utf8LineReader, LineEndsAndChunkBorders)
{
    const QString e = QStringLiteral("é");
    const QString bad = QStringLiteral("<malformed>");
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        QStringList lines;
    } cases[] = {
        {"lf cr crlf", {"a\nb\rc\r\nd"}, {"a", "b", "c", "d"}},
        {"crlf split across chunks", {"a\r", "\nb\r\n"}, {"a", "b"}},
        {"cr at end, next chunk empty then lf", {"a\r", "", "\nb"}, {"a", "b"}},
        {"cr then cr is an empty line", {"a\r", "\rb"}, {"a", "", "b"}},
        {"blank lines kept", {"\n\ndata: x\n"}, {"", "", "data: x"}},
        {"last unterminated line", {"data: x\ndata: [DO", "NE]"}, {"data: x", "data: [DONE]"}},
        {"character split across chunks", {"data: caf\xC3", "\xA9\n"}, {"data: caf" + e}},
        {"four-byte character split three ways", {"\xF0\x9F", "\x98", "\x80\n"}, {QStringLiteral("😀")}},
        {"malformed byte", {"ok\n\xFF\n"}, {bad}},
        {"overlong encoding", {"\xC0\xAF\n"}, {bad}},
        {"stream ends inside a character", {"ab\xC3"}, {bad}},
        {"surrogate encoded in UTF-8", {"\xED\xA0\x80\n"}, {bad}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readChunks(c.chunks), c.lines);
    }
}

TEST(Utf8LineReader, EveryByteSplitGivesTheSameLines)
{
    // The stream holds three-byte characters and CRLF endings, so some cuts fall inside a
    // character and one falls between a CR and its LF.
    const QByteArray stream = "data: {\"x\":\"\xE4\xBD\xA0\xE5\xA5\xBD\"}\r\n\r\ndata: [DONE]\r\n";
    const QStringList whole = readChunks({stream});
    // Two data lines with the blank line between them.
    ASSERT_EQ(whole.size(), 3);
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readChunks({stream.left(cut), stream.mid(cut)}), whole);
    }
}
