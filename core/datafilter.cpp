#include "core/datafilter.h"

#include "core/bast.h"

#include <QDateTime>

#include <algorithm>

namespace kelvora {

DataFilter DataFilter::compare(const QString& field, Op op, const QVariant& value)
{
    DataFilter f;
    f.m_kind = Kind::Compare;
    f.m_field = field;
    f.m_op = op;
    f.m_value = value;
    return f;
}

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
    f.m_parts = parts;
    return f;
}

DataFilter DataFilter::negate(const DataFilter& part)
{
    DataFilter f;
    f.m_kind = Kind::Not;
    f.m_parts = {part};
    return f;
}

namespace {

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

} // namespace

int compareValues(const QVariant& a, const QVariant& b)
{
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
    if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime) {
        const QDateTime x = TBast::ToDateTime(a), y = TBast::ToDateTime(b);
        if (x.isValid() && y.isValid())
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isNumber(a) || isNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString());
}

bool DataFilter::matches(const std::function<QVariant(const QString&)>& valueOf) const
{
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
    switch (m_op) {
    case Op::IsNull:
        return v.isNull();
    case Op::IsBlank:
        return v.isNull() || v.toString().trimmed().isEmpty();
    case Op::StartsWith:
        return !v.isNull() && v.toString().startsWith(m_value.toString());
    case Op::Contains:
        return !v.isNull() && v.toString().contains(m_value.toString(), Qt::CaseInsensitive);
    default:
        break;
    }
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

} // namespace kelvora
