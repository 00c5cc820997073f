#pragma once
// Turns a byte stream into text lines: strict UTF-8 (a malformed or unfinished sequence is an
// error, also when split across chunks) and LF, CR or CRLF line ends, a CRLF possibly split
// between two chunks.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace inkfold {

class Utf8LineReader
{
public:
    // Decodes a chunk and appends the lines it completes. False on malformed UTF-8.
    bool push(QByteArrayView bytes, QStringList &lines);
    // The end of the stream: appends a last unterminated line, if any. False when the stream
    // stopped inside a UTF-8 sequence.
    bool finish(QStringList &lines);

private:
    class Decoder : public QStringDecoder
    {
    public:
        Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
        bool midSequence() const { return state.remainingChars != 0; }
    };

    void split(QStringView text, QStringList &lines);

    Decoder _decoder;
    QString _partial;
    bool _afterCr = false;
};

} // namespace inkfold
