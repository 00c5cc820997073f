/*
 * Turns a byte stream into text lines. push decodes each chunk as UTF-8, the decoder carrying
 * split sequences across chunks, and split cuts at LF, CR or CRLF, keeping an unfinished line in
 * _partial. finish releases the last line.
 */
#include "app/core/engine/Utf8LineReader.h"

namespace inkfold {

bool Utf8LineReader::push(QByteArrayView bytes, QStringList &lines)
{
    const QString text = _decoder.decode(bytes);
    // On a decoding error this chunk adds no lines and push returns false.
    if (_decoder.hasError())
        return false;
    split(text, lines);
    return true;
}

bool Utf8LineReader::finish(QStringList &lines)
{
    // Fails when the stream stopped inside a multi-byte sequence.
    if (_decoder.hasError() || _decoder.midSequence())
        return false;
    // A non-empty partial line is released even without a terminator.
    if (!_partial.isEmpty())
        lines.append(std::exchange(_partial, QString()));
    return true;
}

void Utf8LineReader::split(QStringView text, QStringList &lines)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    // The LF of a CRLF whose CR ended the previous chunk.
    if (_afterCr && size > 0) {
        _afterCr = false;
        if (text[0] == QLatin1Char('\n'))
            start = 1;
    }
    for (qsizetype i = start; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        _partial.append(text.mid(start, i - start));
        lines.append(std::exchange(_partial, QString()));
        // "a\r\nb" gives line "a" and partial "b". A chunk ending "a\r" sets _afterCr, so a
        // leading "\n" in the next chunk does not make an empty line.
        if (c == u'\r') {
            if (i + 1 < size) {
                if (text[i + 1] == QLatin1Char('\n'))
                    ++i;
            } else {
                _afterCr = true;
            }
        }
        start = i + 1;
    }
    _partial.append(text.mid(start));
}

} // namespace inkfold
