#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace kelvora {

// The database kinds: the embedded SQLite file and the PostgreSQL server.
enum TDBObject
{
    pSQLite = 0,
    pPostgres = 1
};

// The SQL dialect component: the few literals, expressions and type words
// that differ between the two kinds. Every statement that embeds a date,
// a boolean, a date part or the current moment asks it.
class TBast
{
public:
    TBast() = default;

    TDBObject DBObject() const { return m_kind; }
    void SetDBObject(TDBObject value);

    QString GetDateQuote() const { return m_dateQuote; }
    QString GetStrQuote() const { return m_strQuote; }
    QString GetFalseText() const;
    QString GetTrueText() const;

    // Year, month or day (part "yyyy", "mm"/"m", "dd"/"d") of a column or
    // expression as an integer expression. Other parts give an empty text.
    QString DatePartSql(const QString& part, const QString& field) const;

    // Date and date-time literals, always in the stored form
    // 'yyyy-MM-dd HH:mm:ss' (a date alone at midnight).
    QString DateLiteral(const QDate& date) const;
    QString DateTimeLiteral(const QDateTime& moment) const;
    // A text literal with its quotes doubled.
    QString TextLiteral(const QString& text) const;
    // The current moment inside a statement.
    QString NowSql() const;
    // The database type of one of the schema's type words
    // (counter, datetime, smalldatetime, bit, int, smallint, float, money,
    // image, memo, ntext, varchar(n)); unknown words are returned unchanged.
    QString ColumnType(const QString& typeWord) const;
    // Turns a schema statement written in the type words into this kind's.
    QString TranslateSchemaStatement(const QString& statement) const;

    // A table or column name as a statement writes it. A plain name (letters,
    // digits and "_", not a reserved word) stays unquoted, so PostgreSQL folds
    // it as it folded the unquoted name the schema created; any other name
    // (HOOP-UP编码) goes between double quotes as spelt, which is how the
    // schema created it. The same on both kinds.
    static QString IdentifierSql(const QString& name);
    static bool IsPlainIdentifier(const QString& name);
    // The name a written identifier stands for: the quotes of a quoted one
    // removed (doubled quotes made single), a plain one unchanged.
    static QString UnquoteIdentifier(const QString& written);

    // The stored text form of a moment; the value to bind for a date column.
    static QString DateTimeText(const QDateTime& moment);
    static QString DateText(const QDate& date);
    // Reads a date-time column value of either kind (text or timestamp).
    static QDateTime ToDateTime(const QVariant& value);
    static QDate ToDate(const QVariant& value);

private:
    TDBObject m_kind = pSQLite;
    QString m_dateQuote = QStringLiteral("'");
    QString m_strQuote = QStringLiteral("'");
};

} // namespace kelvora
