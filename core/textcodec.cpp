/*
 * Converts between Qt strings and GBK or GB18030 bytes with iconv, always by way of UTF-8. The
 * four public functions only choose the encoding names and pass their bytes to one helper, which
 * opens and closes its own iconv descriptor, so no state is shared between calls.
 */
#include "core/textcodec.h"



#include <cerrno>
#include <iconv.h>

namespace kelvora {

namespace {

std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& input)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // The size is a first guess: 100 bytes of two-byte GBK text become at most 150 of UTF-8, and
    // 216 are reserved.
    QByteArray out(input.size() * 2 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                // Resizing may move the buffer, so the write position is kept as an offset and the
                // pointer rebuilt from it.
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
                continue;
            }
            // An invalid or cut-off sequence discards the whole result; no partial text is
            // returned.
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

