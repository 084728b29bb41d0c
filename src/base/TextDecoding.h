#pragma once
#include <QByteArray>
#include <QString>

namespace rek2 {

// The text of a file whose encoding is not declared (a .csv, the settings file), decided
// once for the whole file from the bytes themselves, never against their evidence:
//
// - a byte-order mark decides (UTF-8, UTF-16LE/BE, UTF-32LE/BE);
// - UTF-16 without a mark is recognised by its zero bytes at every other position;
// - valid UTF-8 is UTF-8; a file that is UTF-8 apart from a few bytes is refused at the
//   first bad byte (reading it as an 8-bit code page would garble every letter);
// - otherwise one of the 8-bit code pages of the region: Windows-1250, ISO-8859-2 or CP852,
//   the one whose bytes are all defined and whose letters read as names do (č, š, ž rather
//   than ą, ľ or ®); when the letters do not decide, or the best reading still glues symbols
//   to letters, the file is refused at the first line that looks wrong;
// - a NUL byte (outside UTF-16) is refused wherever it stands.
struct DecodedText {
    // Decoded: the whole text. Refused: the text before the problem (so that a reader can
    // tell the row and column it lies in).
    QString text;
    // How the bytes were read, for the log: "UTF-8", "UTF-8 z oznako BOM", "Windows-1250",
    // "ISO-8859-2", "CP852", "UTF-16LE brez oznake BOM", ...; empty when refused.
    QString encoding;
    // Refused: what is wrong, in words (Slovenian, without the place); empty when decoded.
    QString problem;
    // Refused: where the problem is (the byte offset, or the character's index in a text with a
    // byte-order mark); -1 for the file as a whole.
    qsizetype offset = -1;

    bool ok() const { return problem.isEmpty(); }
};

DecodedText decodeText(const QByteArray& data);

// The 1-based line of the end of a text (a refusal's place: decoded.text is what precedes it).
int lineAtEnd(const QString& textBefore);

} // namespace rek2
