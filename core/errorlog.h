#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace kelvora {

class DbError;

// The category every error the operator does not read in full is written
// to: where a handler shows a fixed text instead of the database's own
// words, or passes over a failure on purpose. Qt's default handler writes
// it to standard error, which the terminal shows and journald keeps for
// the daemon under systemd. QT_LOGGING_RULES="kelvora.error=false" turns
// it off.
Q_DECLARE_LOGGING_CATEGORY(lcError)

// The statement as a support engineer may read it: its text with every
// literal (quoted text, number) replaced by "?", blanks collapsed, cut
// after 200 characters. Bound values never appear in it.
QString StatementName(const QString& sql);

// What a database said, fit for the log: the first line of its message
// (PostgreSQL's DETAIL lines, which quote the row, are left out), a value
// it quotes after a colon replaced by "?", and its code.
QString DatabaseWords(const DbError& error);

// Writes the error with what the caller did when it met it ("读取提醒项目"),
// as one warning of lcError: for a DbError the kind, code, the database's
// words and the statement's name; for another exception its type and
// text; never a bound value.
void LogError(const QString& context, const std::exception& error);
// The same for an exception of no known type.
void LogUnknownError(const QString& context);

} // namespace kelvora
