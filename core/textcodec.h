#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvora {

// GBK bytes, used only where bytes are the contract (the cipher's input,
// the pinyin table, the xls text records). Conversion goes through iconv.
// Returns nothing when a character has no GBK form or the bytes are not GBK.
std::optional<QByteArray> toGbk(const QString& text);
std::optional<QString> fromGbk(const QByteArray& bytes);

} // namespace kelvora
