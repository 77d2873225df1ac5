#include "core/textcodec.h"

#include <QSysInfo>


#include <cerrno>
#include <iconv.h>

namespace kelvora {

namespace {

std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& input)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out(input.size() * 2 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(outPtr - out.data());
    return out;
}

} // namespace

std::optional<QByteArray> toGbk(const QString& text)
{
    return convert("GBK", "UTF-8", text.toUtf8());
}

std::optional<QString> fromGbk(const QByteArray& bytes)
{
    auto utf8 = convert("UTF-8", "GBK", bytes);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

} // namespace kelvora

namespace kelvora {

std::optional<QString> fromGb18030(const QByteArray& bytes)
{
    auto utf8 = convert("UTF-8", "GB18030", bytes);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

std::optional<QByteArray> toGb18030(const QString& text)
{
    return convert("GB18030", "UTF-8", text.toUtf8());
}

} // namespace kelvora

namespace kelvora {

GbkEncoder::GbkEncoder()
{
    // The text's own UTF-16 units go in as they are held.
    const char* from = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    iconv_t cd = iconv_open("GBK", from);
    m_cd = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

GbkEncoder::~GbkEncoder()
{
    if (m_cd)
        iconv_close(static_cast<iconv_t>(m_cd));
}

quint16 GbkEncoder::code(char16_t c)
{
    if (m_codes.empty())
        m_codes.assign(0x10000, 0);
    quint16& known = m_codes[c];
    if (known != 0)
        return known;
    known = 1;
    if (!m_cd || QChar::isSurrogate(c))
        return known;
    iconv_t cd = static_cast<iconv_t>(m_cd);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t unit = c;
    char* in = reinterpret_cast<char*>(&unit);
    size_t inLeft = 2;
    char bytes[8];
    char* outPtr = bytes;
    size_t outLeft = sizeof bytes;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return known;
    const qsizetype size = outPtr - bytes;
    if (size == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80)
        known = static_cast<unsigned char>(bytes[0]);
    else if (size == 2)
        known = quint16(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
    return known;
}

void GbkEncoder::append(const QString& text, QByteArray& out)
{
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype start = out.size();
    out.resize(start + 2 * n);
    char* at = out.data() + start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            *at++ = char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c)) {
            // Beyond GBK: one "?" for the pair.
            if (i + 1 < n && QChar::isLowSurrogate(units[i + 1]))
                ++i;
            *at++ = '?';
            continue;
        }
        const quint16 v = code(c);
        if (v == 1) {
            *at++ = '?';
        } else if (v < 0x100) {
            *at++ = char(v);
        } else {
            *at++ = char(v >> 8);
            *at++ = char(v & 0xFF);
        }
    }
    out.resize(at - out.data());
}

} // namespace kelvora
