#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace kelvora {

// GBK bytes, used only where bytes are the contract (the cipher's input,
// the pinyin table, the xls text records). Conversion goes through iconv.
// Returns nothing when a character has no GBK form or the bytes are not GBK.
std::optional<QByteArray> toGbk(const QString& text);
std::optional<QString> fromGbk(const QByteArray& bytes);

// GB18030, the superset of GBK: text files of earlier versions (the
// import templates) that are not UTF-8.
std::optional<QString> fromGb18030(const QByteArray& bytes);
std::optional<QByteArray> toGb18030(const QString& text);

// One GBK converter kept open for many texts (an export's cells): each
// text is converted whole, a character without a GBK form written as "?".
// Each character is converted once; later texts look it up.
class GbkEncoder
{
public:
    GbkEncoder();
    ~GbkEncoder();
    GbkEncoder(const GbkEncoder&) = delete;
    GbkEncoder& operator=(const GbkEncoder&) = delete;

    // Appends the GBK bytes of text to out.
    void append(const QString& text, QByteArray& out);
    QByteArray encode(const QString& text)
    {
        QByteArray out;
        append(text, out);
        return out;
    }

private:
    // The GBK bytes of a character (not ASCII): 0 not yet known, 1 none,
    // below 0x100 one byte, else two (lead byte high).
    quint16 code(char16_t c);

    void* m_cd;
    std::vector<quint16> m_codes;
};

} // namespace kelvora
