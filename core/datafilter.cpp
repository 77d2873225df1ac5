/*
 * Builds trees of conditions on named fields and evaluates them in two ways: in memory against
 * values fetched through a callback, and as an SQL condition with bound values. Inner nodes
 * combine or negate their parts and leaves compare one field, so evaluation, rendering and JSON
 * conversion all recurse over the same tree. The in-memory and the SQL side are written to select
 * the same rows, so a change to how one treats NULL, letter case, blanks or empty groups needs its
 * counterpart in the other. The stored form is versioned JSON, and reading it refuses a malformed
 * text as a whole instead of dropping the bad part.
 */
#include "core/datafilter.h"

#include "core/bast.h"
#include "core/sqlutil.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace kelvora {

DataFilter DataFilter::compare(const QString& field, Op op, const QVariant& value)
{
    DataFilter f;
    f.m_kind = Kind::Compare;
    f.m_field = field;
    f.m_op = op;
    f.m_value = value;
    if (op == Op::OneOf) {
        // The list is stored back as a QStringList whatever type came in, because fromJson accepts
        // this operator only with a list. The set serves the lookup in matches and is shared by
        // copies of the filter.
        const QStringList values = value.toStringList();
        f.m_value = values;
        f.m_valueSet = std::make_shared<const QSet<QString>>(values.begin(), values.end());
    }
    return f;
}

// Empty parts are dropped since they add no restriction to a conjunction. With nothing left, the
// group has no parts and holds for every row.
DataFilter DataFilter::allOf(const QList<DataFilter>& parts)
{
    DataFilter f;
    f.m_kind = Kind::All;
    for (const DataFilter& p : parts)
        if (!p.isEmpty())
            f.m_parts << p;
    return f;
}

DataFilter DataFilter::anyOf(const QList<DataFilter>& parts)
{
    DataFilter f;
    f.m_kind = Kind::Any;
    // Parts are kept as given, unlike in allOf: an All group without parts holds for every row, so
    // leaving it out would narrow the disjunction. An empty list gives a group that no row meets.
    f.m_parts = parts;
    return f;
}

DataFilter DataFilter::negate(const DataFilter& part)
{
    DataFilter f;
    f.m_kind = Kind::Not;
    // A Not node must have exactly one part: matches, toJson and renderSql take the first one
    // without checking.
    f.m_parts = {part};
    return f;
}

namespace {

// Bool counts as a number, so true compares equal to 1. Numbers held as text do not count;
// compareValues converts those separately.
bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Lower-cases A-Z only. Contains folds case this way in memory and in SQL,
// the one folding that SQLite's lower() and PostgreSQL's lower() under the
// "C" collation share.
QString foldAscii(QString text)
{
    for (QChar& ch : text)
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    return text;
}

} // namespace

// Three-way comparison whose sign alone matters: the final text comparison may return values other
// than -1 and 1. The types decide the method, from the most specific pair down to plain text.
int compareValues(const QVariant& a, const QVariant& b)
{
    // Nulls are settled first, before any conversion could turn them into 0 or an empty text. A
    // null sorts before every value and equals another null.
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::QDateTime && b.metaType().id() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // One side is a moment and the other is not, so both are read as moments. If either cannot be
    // read, the later steps compare them in another way.
    if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime) {
        const QDateTime x = TBast::ToDateTime(a), y = TBast::ToDateTime(b);
        if (x.isValid() && y.isValid())
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A number against a text compares by value when the text is numeric: 9 is less than "10". Two
    // texts skip this step, so "9" sorts after "10".
    if (isNumber(a) || isNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString());
}

// Collects the names depth first. A name that differs only in case from an earlier one is skipped,
// so the first spelling is the one returned.
QStringList DataFilter::fieldNames() const
{
    QStringList names;
    if (m_kind == Kind::Compare) {
        names << m_field;
        return names;
    }
    for (const DataFilter& part : m_parts)
        for (const QString& name : part.fieldNames())
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
    return names;
}

// The three targets are written only when the node is a comparison, and must then not be null. For
// a group or a negation they keep their former contents.
bool DataFilter::isComparison(QString* field, Op* op, QVariant* value) const
{
    if (m_kind != Kind::Compare)
        return false;
    *field = m_field;
    *op = m_op;
    *value = m_value;
    return true;
}

bool DataFilter::matches(const std::function<QVariant(const QString&)>& valueOf) const
{
    // Groups stop at the first part that decides the result, so valueOf is not necessarily asked
    // for every field. Without parts, All is true and Any is false, matching the 1=1 and 1=0 in
    // renderSql.
    switch (m_kind) {
    case Kind::All:
        return std::all_of(m_parts.begin(), m_parts.end(),
                           [&](const DataFilter& p) { return p.matches(valueOf); });
    case Kind::Any:
        return std::any_of(m_parts.begin(), m_parts.end(),
                           [&](const DataFilter& p) { return p.matches(valueOf); });
    case Kind::Not:
        return !m_parts.first().matches(valueOf);
    case Kind::Compare:
        break;
    }
    const QVariant v = valueOf(m_field);
    // These operators come before the general null rule because they decide for themselves what a
    // null cell means. StartsWith respects case while Contains ignores it for A-Z: "ABC" contains
    // "bc" but does not start with "ab".
    switch (m_op) {
    case Op::IsNull:
        return v.isNull();
    case Op::IsBlank:
        return v.isNull() || v.toString().trimmed().isEmpty();
    case Op::StartsWith:
        return !v.isNull() && v.toString().startsWith(m_value.toString());
    case Op::Contains:
        return !v.isNull() && foldAscii(v.toString()).contains(foldAscii(m_value.toString()));
    case Op::OneOf:
        return !v.isNull() && m_valueSet && m_valueSet->contains(v.toString());
    default:
        break;
    }
    // With a null on either side only NotEqual can hold, and only when exactly one side is null.
    // So null <> 5 is true, while null <> null and null = null are both false; testing for null
    // needs IsNull.
    if (v.isNull() || m_value.isNull())
        return m_op == Op::NotEqual ? v.isNull() != m_value.isNull() : false;
    const int c = compareValues(v, m_value);
    switch (m_op) {
    case Op::Equal:
        return c == 0;
    case Op::NotEqual:
        return c != 0;
    case Op::Less:
        return c < 0;
    case Op::LessEqual:
        return c <= 0;
    case Op::Greater:
        return c > 0;
    case Op::GreaterEqual:
        return c >= 0;
    default:
        return false;
    }
}

// ---- Stored form ------------------------------------------------------------

namespace {

// Written into every stored text and compared exactly on reading, so raising it makes texts saved
// with the former number unreadable unless fromStoredText learns to accept both.
constexpr int kStoredVersion = 1;
// Saved conditions are flat lists; a deeper tree is damaged text.
constexpr int kMaxDepth = 64;

struct OpName
{
    DataFilter::Op op;
    const char* name;
};

// Used in both directions, for writing and reading. The names are part of the stored form:
// renaming one makes saved conditions that use it unreadable, and an operator without a row here
// would be written with an empty name that the reader refuses.
constexpr OpName kOpNames[] = {
    {DataFilter::Op::Equal, "="},
    {DataFilter::Op::NotEqual, "<>"},
    {DataFilter::Op::Less, "<"},
    {DataFilter::Op::LessEqual, "<="},
    {DataFilter::Op::Greater, ">"},
    {DataFilter::Op::GreaterEqual, ">="},
    {DataFilter::Op::StartsWith, "startsWith"},
    {DataFilter::Op::Contains, "contains"},
    {DataFilter::Op::IsNull, "isNull"},
    {DataFilter::Op::IsBlank, "isBlank"},
    {DataFilter::Op::OneOf, "oneOf"},
};

QString opName(DataFilter::Op op)
{
    for (const OpName& o : kOpNames)
        if (o.op == op)
            return QString::fromLatin1(o.name);
    return {};
}

// The match is exact, including case. A JSON operator that is not a string arrives here as an
// empty text and finds nothing.
std::optional<DataFilter::Op> opOfName(const QString& name)
{
    for (const OpName& o : kOpNames)
        if (name == QLatin1String(o.name))
            return o.op;
    return std::nullopt;
}

// JSON has no date type, so a moment is wrapped in an object with this single key. Without it a
// moment would read back as plain text.
const QString kDateTimeKey = QStringLiteral("datetime");

QJsonValue valueToJson(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON cannot express infinity or NaN; such a number is written as null and reads back as
        // a condition without a value.
        return std::isfinite(value.toDouble()) ? QJsonValue(value.toDouble()) : QJsonValue();
    case QMetaType::QDateTime:
        return QJsonObject{{kDateTimeKey, TBast::DateTimeText(value.toDateTime())}};
    case QMetaType::QDate:
        return QJsonObject{{kDateTimeKey, TBast::DateText(value.toDate())}};
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    default:
        return value.toString();
    }
}

// The reason is optional, as error may be null. Callers returning an optional ignore the result
// and return nullopt themselves.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = QStringLiteral("查询条件已损坏：") + reason;
    return false;
}

// Two kinds of nothing are kept apart: nullopt means the JSON is damaged, while an optional
// holding a null QVariant is a valid condition without a value.
std::optional<QVariant> valueFromJson(const QJsonValue& json, QString* error)
{
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: // no "value" key
        return QVariant();
    case QJsonValue::Bool:
        return QVariant(json.toBool());
    case QJsonValue::Double: {
        const QVariant v = json.toVariant(); // qlonglong for whole numbers
        if (v.metaType().id() == QMetaType::Double && !std::isfinite(v.toDouble())) {
            fail(error, QStringLiteral("数值无效"));
            return std::nullopt;
        }
        return v;
    }
    case QJsonValue::String:
        return QVariant(json.toString());
    // Arrays are the value lists of OneOf. A single element that is not a string refuses the whole
    // list, since converting or skipping it would change which rows match.
    case QJsonValue::Array: {
        QStringList texts;
        for (const QJsonValue& element : json.toArray()) {
            if (!element.isString()) {
                fail(error, QStringLiteral("值无效"));
                return std::nullopt;
            }
            texts << element.toString();
        }
        return QVariant(texts);
    }
    case QJsonValue::Object: {
        const QJsonObject o = json.toObject();
        const QJsonValue text = o.value(kDateTimeKey);
        // A missing or non-text entry yields an empty string here, which parses to an invalid
        // moment and is refused by the check below. Further keys beside the moment are refused
        // too.
        const QDateTime moment =
            QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (o.size() == 1 && text.isString() && moment.isValid())
            return QVariant(moment);
        fail(error, QStringLiteral("日期无效"));
        return std::nullopt;
    }
    default:
        fail(error, QStringLiteral("值无效"));
        return std::nullopt;
    }
}

} // namespace

// A group becomes an object with the single key "all" or "any", a negation one with "not", and a
// comparison looks like {"field":"a","op":"=","value":5}. fromJson tells the node kinds apart by
// these keys.
QJsonObject DataFilter::toJson() const
{
    switch (m_kind) {
    case Kind::All:
    case Kind::Any: {
        QJsonArray parts;
        for (const DataFilter& p : m_parts)
            parts.append(p.toJson());
        return QJsonObject{
            {m_kind == Kind::All ? QStringLiteral("all") : QStringLiteral("any"), parts}};
    }
    case Kind::Not:
        return QJsonObject{{QStringLiteral("not"), m_parts.first().toJson()}};
    case Kind::Compare:
        break;
    }
    QJsonObject o{{QStringLiteral("field"), m_field}, {QStringLiteral("op"), opName(m_op)}};
    // A null value is left out entirely; fromJson counts the keys and accepts a comparison both
    // with and without this one.
    if (m_value.isValid() && !m_value.isNull())
        o.insert(QStringLiteral("value"), valueToJson(m_value));
    return o;
}

// Wraps the tree with the version number. A filter without conditions is stored as
// {"filter":{"all":[]},"version":1}.
QString DataFilter::toStoredText() const
{
    const QJsonObject top{{QStringLiteral("version"), kStoredVersion},
                          {QStringLiteral("filter"), toJson()}};
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

// Builds the tree top down and gives up at the first bad node, so a partly read filter never
// results. The depth starts at 0 for the root and grows by one per level, which bounds the
// recursion on damaged text.
std::optional<DataFilter> DataFilter::fromJson(const QJsonValue& node, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        fail(error, QStringLiteral("层次过深"));
        return std::nullopt;
    }
    if (!node.isObject()) {
        fail(error, QStringLiteral("条件不是对象"));
        return std::nullopt;
    }
    const QJsonObject o = node.toObject();
    DataFilter f;
    for (const char* group : {"all", "any"}) {
        const QString key = QString::fromLatin1(group);
        if (!o.contains(key))
            continue;
        // The group key must stand alone. An object with both "all" and "any" is refused, as
        // honouring one of them would silently ignore the other half. An empty array is accepted.
        if (o.size() != 1 || !o.value(key).isArray()) {
            fail(error, QStringLiteral("条件组无效"));
            return std::nullopt;
        }
        f.m_kind = key == QLatin1String("all") ? Kind::All : Kind::Any;
        for (const QJsonValue& part : o.value(key).toArray()) {
            const std::optional<DataFilter> p = fromJson(part, depth + 1, error);
            if (!p)
                return std::nullopt;
            // Parts are added directly and not through allOf, which would drop empty ones; the
            // tree read back therefore has the shape that was stored.
            f.m_parts << *p;
        }
        return f;
    }
    if (o.contains(QStringLiteral("not"))) {
        if (o.size() != 1) {
            fail(error, QStringLiteral("否定条件无效"));
            return std::nullopt;
        }
        const std::optional<DataFilter> p =
            fromJson(o.value(QStringLiteral("not")), depth + 1, error);
        if (!p)
            return std::nullopt;
        f.m_kind = Kind::Not;
        f.m_parts = {*p};
        return f;
    }
    const QJsonValue field = o.value(QStringLiteral("field"));
    const QJsonValue op = o.value(QStringLiteral("op"));
    const std::optional<Op> parsedOp = opOfName(op.toString());
    // The expected number of keys is 2 for field and operator, or 3 with a value. An object with
    // field, op, value and a stray key has 4 and is refused.
    const int keys = 2 + (o.contains(QStringLiteral("value")) ? 1 : 0);
    if (!field.isString() || field.toString().trimmed().isEmpty() || !op.isString() || !parsedOp ||
        o.size() != keys) {
        fail(error, QStringLiteral("比较条件无效"));
        return std::nullopt;
    }
    const std::optional<QVariant> value = valueFromJson(o.value(QStringLiteral("value")), error);
    if (!value)
        return std::nullopt;
    // True when exactly one of the two holds: OneOf without a list, or a list with another
    // operator. Both are refused, so a OneOf without a value does not pass either.
    if ((*parsedOp == Op::OneOf) != (value->metaType().id() == QMetaType::QStringList)) {
        fail(error, QStringLiteral("比较条件无效"));
        return std::nullopt;
    }
    // Going through compare also rebuilds the lookup set of a OneOf, which is not stored and
    // without which matches would find no row.
    return compare(field.toString(), *parsedOp, *value);
}

std::optional<DataFilter> DataFilter::fromStoredText(const QString& text, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(error, QStringLiteral("不是有效的文本"));
        return std::nullopt;
    }
    const QJsonObject top = doc.object();
    const QJsonValue version = top.value(QStringLiteral("version"));
    // Exactly the two top-level keys are allowed and the version must be a number; "1" as text is
    // refused.
    if (top.size() != 2 || !version.isDouble() || version.toDouble() != kStoredVersion ||
        !top.contains(QStringLiteral("filter"))) {
        fail(error, QStringLiteral("版本无效"));
        return std::nullopt;
    }
    return fromJson(top.value(QStringLiteral("filter")), 0, error);
}

// ---- SQL rendering ------------------------------------------------------------

struct DataFilter::SqlContext
{
    // Both references must outlive the context, which toSql creates on its stack for a single
    // rendering.
    const TBast& dialect;
    const std::function<std::optional<FilterColumn>(const QString&)>& columnOf;
    // Values stand in the order of the question marks in the finished text. This holds because
    // parts are rendered and joined from left to right and each condition appends its own value as
    // it is rendered.
    QVariantList values;
    QString error;
};

namespace {

// The characters QString::trimmed removes: IsBlank trims the same ones in SQL.
const QString& blankCharacters()
{
    static const QString chars = [] {
        QString s;
        // The counter is wider than 16 bits on purpose: a char16_t would wrap to 0 after 0xFFFF
        // and the loop would never end.
        for (char32_t u = 0; u <= 0xFFFF; ++u)
            if (QChar::isSpace(u))
                s += QChar(char16_t(u));
        return s;
    }();
    return chars;
}

// Puts "!" before the LIKE wildcards and before "!" itself, so the text matches literally: "50%_!"
// becomes "50!%!_!!". The escape character must agree with the ESCAPE clause in renderSql.
QString likeEscaped(const QString& text)
{
    QString out;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('!') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            out += QLatin1Char('!');
        out += ch;
    }
    return out;
}

bool isText(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

// A number as the text bound into CAST(? AS NUMERIC): exact on both kinds
// for every column type, where a bound double may not be.
std::optional<QString> numberText(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return QString::number(value.toBool() ? 1 : 0);
    // Text that reads as a number is accepted, so "12.50" gives "12.5". Anything else, including
    // infinities and dates, gives nullopt and the condition is refused.
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d) || value.metaType().id() == QMetaType::QDateTime ||
        value.metaType().id() == QMetaType::QDate)
        return std::nullopt;
    // Whole numbers do not pass through the double above, which would round 9007199254740993 to
    // 9007199254740992.
    if (isNumber(value) && value.metaType().id() != QMetaType::Double &&
        value.metaType().id() != QMetaType::Float)
        return QString::number(value.toLongLong());
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Writes the condition to *out and appends its bound values to the context. On failure it returns
// false with context.error set, and every enclosing level passes that on, so one bad condition
// refuses the whole filter.
bool DataFilter::renderSql(SqlContext& context, QString* out) const
{
    switch (m_kind) {
    case Kind::All:
    case Kind::Any: {
        // Joining no parts would give "()", which is not valid SQL, so the constant result of an
        // empty group is written out.
        if (m_parts.isEmpty()) {
            *out = m_kind == Kind::All ? QStringLiteral("1=1") : QStringLiteral("1=0");
            return true;
        }
        QStringList parts;
        for (const DataFilter& p : m_parts) {
            QString part;
            if (!p.renderSql(context, &part))
                return false;
            parts << part;
        }
        *out = QLatin1Char('(') +
               parts.join(m_kind == Kind::All ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
               QLatin1Char(')');
        return true;
    }
    case Kind::Not: {
        QString part;
        if (!m_parts.first().renderSql(context, &part))
            return false;
        *out = QStringLiteral("NOT (") + part + QLatin1Char(')');
        return true;
    }
    case Kind::Compare:
        break;
    }

    // The field name never enters the statement itself; the name that columnOf returns does, as an
    // identifier. An unknown field is an error, because skipping its condition would select more
    // rows than asked for.
    const std::optional<FilterColumn> column = context.columnOf(m_field);
    if (!column || column->name.trimmed().isEmpty()) {
        context.error = QStringLiteral("查询条件的字段无效：") + m_field;
        return false;
    }
    const bool pg = context.dialect.DBObject() == pPostgres;
    const QString name = TBast::IdentifierSql(column->name);
    const FieldKind kind = column->kind;
    auto refuseValue = [&] {
        context.error = QStringLiteral("查询条件的值与字段类型不符：") + m_field;
        return false;
    };
    // Ordering and equality of texts go by code point on both kinds, as
    // QString::compare does in memory.
    const QString textName = pg ? name + QStringLiteral(" COLLATE \"C\"") : name;

    switch (m_op) {
    case Op::IsNull:
        *out = QLatin1Char('(') + name + QStringLiteral(" IS NULL)");
        return true;
    case Op::IsBlank:
        // A column that is not text can be blank only by being NULL, and PostgreSQL has no btrim
        // for such types as numbers.
        if (!isText(kind)) {
            *out = QLatin1Char('(') + name + QStringLiteral(" IS NULL)");
            return true;
        }
        *out = QLatin1Char('(') + name + QStringLiteral(" IS NULL OR ") +
               (pg ? QStringLiteral("btrim(") : QStringLiteral("trim(")) + name +
               QStringLiteral(", ?) = '')");
        context.values << blankCharacters();
        return true;
    case Op::StartsWith:
    case Op::Contains: {
        if (!isText(kind))
            return refuseValue();
        // The prefix length is counted in code points, since a character outside the basic plane
        // is two QChars but one character to substr. Counted in QChars, the cut would be too long
        // and never equal the prefix.
        const QString text = m_value.toString();
        if (m_op == Op::StartsWith) {
            // substr counts characters on both kinds; LIKE would ignore case on SQLite.
            *out = QLatin1Char('(') + name + QStringLiteral(" IS NOT NULL AND substr(") + name +
                   QStringLiteral(", 1, ") + QString::number(text.toUcs4().size()) +
                   QStringLiteral(") = ?)");
            context.values << text;
        } else {
            *out = QLatin1Char('(') + name + QStringLiteral(" IS NOT NULL AND lower(") + textName +
                   QStringLiteral(") LIKE ? ESCAPE '!')");
            // Folding comes first, then escaping, then the outer wildcards, which must stay
            // unescaped: "A%b" becomes "%a!%b%". The column side is folded by lower() in the
            // statement.
            context.values << QLatin1Char('%') + likeEscaped(foldAscii(text)) + QLatin1Char('%');
        }
        return true;
    }
    case Op::OneOf: {
        if (!isText(kind))
            return refuseValue();
        const QStringList texts = m_value.toStringList();
        // An empty list matches no row, as the empty set does in matches.
        if (texts.isEmpty()) {
            *out = QStringLiteral("1=0");
            return true;
        }
        // Equality: the same under every deterministic collation, so the
        // column's index serves.
        *out = QLatin1Char('(') + name + QStringLiteral(" IS NOT NULL AND ") +
               InKeyList(context.dialect.DBObject(), name) + QLatin1Char(')');
        // The whole list travels as one bound value, so the condition has one placeholder however
        // many texts it holds. The value's form must suit the same database kind that InKeyList
        // was given.
        context.values << KeyListValue(context.dialect.DBObject(), texts);
        return true;
    }
    default:
        break;
    }

    // Follows the null rule of matches: against a null value only NotEqual can hold, and then for
    // the cells that are not NULL.
    if (m_value.isNull() || !m_value.isValid()) {
        *out = m_op == Op::NotEqual ? QLatin1Char('(') + name + QStringLiteral(" IS NOT NULL)")
                                    : QStringLiteral("1=0");
        return true;
    }
    QString expression;
    QString placeholder = QStringLiteral("?");
    QVariant bound;
    // The column's kind, not the value's type, decides how the comparison is written. A value that
    // does not fit is refused here, so the database never has to convert it by its own rules.
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        if (m_value.metaType().id() != QMetaType::QString)
            return refuseValue();
        expression = textName;
        bound = m_value;
        break;
    case FieldKind::Integer:
    case FieldKind::Float:
    case FieldKind::Money:
    case FieldKind::Bool: {
        const std::optional<QString> number = numberText(m_value);
        if (!number)
            return refuseValue();
        // Any stored number other than 0 counts as 1, so a cell holding 5 equals true. A NULL
        // would become 0 here, but the null test added at the end keeps it apart.
        expression = kind == FieldKind::Bool ? QStringLiteral("(CASE WHEN ") + name +
                                                   QStringLiteral(" <> 0 THEN 1 ELSE 0 END)")
                                             : name;
        placeholder = QStringLiteral("CAST(? AS NUMERIC)");
        bound = *number;
        break;
    }
    case FieldKind::DateTime: {
        const QDateTime moment = TBast::ToDateTime(m_value);
        // Numbers are refused even if ToDateTime can make a moment of them.
        if (!moment.isValid() || isNumber(m_value))
            return refuseValue();
        expression = name;
        bound = TBast::DateTimeText(moment);
        break;
    }
    // Reached only when comparing with an actual value; the null and blank tests have returned
    // above and work for these columns.
    case FieldKind::Blob:
        return refuseValue();
    }

    QString sqlOp;
    switch (m_op) {
    case Op::Equal:
        sqlOp = QStringLiteral(" = ");
        break;
    case Op::NotEqual:
        sqlOp = QStringLiteral(" <> ");
        break;
    case Op::Less:
        sqlOp = QStringLiteral(" < ");
        break;
    case Op::LessEqual:
        sqlOp = QStringLiteral(" <= ");
        break;
    case Op::Greater:
        sqlOp = QStringLiteral(" > ");
        break;
    case Op::GreaterEqual:
        sqlOp = QStringLiteral(" >= ");
        break;
    default:
        return refuseValue();
    }
    // Each condition is true or false, never NULL, so NOT and OR give the
    // rows matches gives: a NULL cell differs from every value.
    if (m_op == Op::NotEqual)
        *out = QLatin1Char('(') + name + QStringLiteral(" IS NULL OR ") + expression + sqlOp +
               placeholder + QLatin1Char(')');
    else
        *out = QLatin1Char('(') + name + QStringLiteral(" IS NOT NULL AND ") + expression + sqlOp +
               placeholder + QLatin1Char(')');
    // For example, price <> 5 gives (price IS NULL OR price <> CAST(? AS NUMERIC)) with "5" bound,
    // and a row without a price qualifies.
    context.values << bound;
    return true;
}

// The caller must check the error before using the condition: on failure no condition and no
// values are filled in, and running the statement without them would not apply the filter. The
// values are to be bound in the order given.
FilterSql DataFilter::toSql(
    const TBast& dialect,
    const std::function<std::optional<FilterColumn>(const QString& field)>& columnOf) const
{
    SqlContext context{dialect, columnOf, {}, {}};
    FilterSql result;
    QString where;
    if (!renderSql(context, &where)) {
        result.error = context.error;
        return result;
    }
    result.where = where;
    result.values = context.values;
    return result;
}

} // namespace kelvora
