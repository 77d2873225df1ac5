#pragma once

#include <QString>

namespace kelvora {

// Rich-text boxes (remarks, descriptions, the motto) store what the operator
// typed as a whole HTML document. Everything that shows such a column as
// text (grids, exports, prints, mail attachments) shows the document's plain
// text; any other stored text is shown exactly as it is, tags and all.

// Whether the text is a whole rich-text document: it opens with a doctype
// or <html> tag and ends with </html> (blanks around it aside). A remark
// that merely holds tag-like text ("a<b>c") is none.
bool IsRichTextDocument(const QString& text);

// The text an operator reads: a rich-text document's plain text (one line
// per paragraph), any other text unchanged.
QString PlainTextOf(const QString& text);

} // namespace kelvora
