#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvora {

// GBK bytes, used only where bytes are the contract (the cipher's input,
// the pinyin table). Conversion goes through iconv.
// Returns nothing when a character has no GBK form or the bytes are not GBK.
std::optional<QByteArray> toGbk(const QString& text);
std::optional<QString> fromGbk(const QByteArray& bytes);

// GB18030, the superset of GBK: text files of earlier versions (the
// import templates) that are not UTF-8.
std::optional<QString> fromGb18030(const QByteArray& bytes);
std::optional<QByteArray> toGb18030(const QString& text);

} // namespace kelvora
