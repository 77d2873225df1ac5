/*
 * Loads a select statement's rows into a candidate dataset, derives column names from the
 * statement's text, builds the filter parts that narrow the candidates, and moves chosen rows
 * between two open datasets. The parsing and filter functions keep no state: each works from its
 * arguments alone, and the caller holds the parts between calls.
 */
#include "core/recordpick.h"

#include "core/treenodes.h"

#include <QRegularExpression>

namespace kelvora {

void OpenPickCandidates(DataSet& candidates, const QString& statement, const QVariantList& values)
{
    candidates.close();
    candidates.setLocalOnly(true);
    // Filter and sort are cleared before the new statement is set, because they may name columns
    // that its result does not have.
    candidates.setFilter(DataFilter());
    candidates.setSort(QString());
    candidates.setCommandText(statement, values);
    candidates.open();
}

QString PickColumnListText(const QString& statement)
{
    const int select = int(statement.indexOf(QLatin1String("select")));
    if (select < 0)
        return QString();
    const int start = select + 6;
    const int from = int(statement.indexOf(QLatin1String("from"), start));
    if (from < 0)
        return QString();
    return statement.mid(start, from - start);
}

// Splits the column list at its top-level commas, then reduces each item to a name: "a.x,
// coalesce(b.y, 0) as z" gives "x" and "z", the comma inside the brackets being skipped at depth
// 1.
QStringList PickColumnNames(const QString& statement)
{
    QStringList names;
    // Commas inside brackets (a function's arguments) do not end a column.
    const QString list = PickColumnListText(statement);
    QStringList items;
    int depth = 0;
    QString current;
    for (const QChar c : list) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            items << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // No comma follows the last column, so it is added here; for an empty list this adds one blank
    // item, which the loop below skips.
    items << current;
    static const QRegularExpression alias(QStringLiteral("\\s+as\\s+(\\S+)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (QString item : items) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        const auto m = alias.match(item);
        QString name = m.hasMatch() ? m.captured(1) : item.section(QLatin1Char('.'), -1);
        names << name.trimmed();
    }
    return names;
}

bool IsHiddenPickColumn(const QString& fieldName)
{
    return fieldName == QStringLiteral("拼音简码") ||
           fieldName.contains(QStringLiteral("层次编号")) ||
           fieldName.contains(QStringLiteral("分类编号"));
}

DataFilter PickClassPart(bool root, const QString& levelCode)
{
    if (root)
        return {};
    // A blank code needs its own test, since an empty prefix begins every text and would let all
    // rows through.
    if (levelCode.isEmpty())
        return DataFilter::compare(QStringLiteral("计量器具分类层次编号"), DataFilter::Op::IsBlank);
    return DataFilter::compare(QStringLiteral("计量器具分类层次编号"), DataFilter::Op::StartsWith,
                               levelCode);
}

DataFilter PickAttributePart(int depth, const QString& parentText, const QString& text,
                             const DataFilter& previous)
{
    // Selecting a depth 1 node leaves the current narrowing as it was, while the root and any
    // depth not listed clear it.
    switch (depth) {
    case 3:
        return DataFilter::compare(QStringLiteral("计量器具种别"), DataFilter::Op::Equal, text);
    case 2:
        // The parent's caption names the column the value belongs to.
        if (text == UnassignedCaption)
            return DataFilter::compare(parentText, DataFilter::Op::IsBlank);
        return DataFilter::compare(parentText, DataFilter::Op::Equal, text);
    case 1:
        return previous;
    default:
        return {};
    }
}

DataFilter PickQuickSearchPart(const QString& column, const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    return DataFilter::compare(column, DataFilter::Op::Contains, text.trimmed());
}

DataFilter PickDepartmentPart(const QString& levelColumn, const QString& levelCode)
{
    if (levelCode.isEmpty())
        return DataFilter::compare(levelColumn, DataFilter::Op::IsBlank);
    // Code "01" takes in "01" itself and "0102", but not "0".
    return DataFilter::compare(levelColumn, DataFilter::Op::StartsWith, levelCode);
}

int MovePickRows(DataSet& from, DataSet& to, const QList<int>& recNos)
{
    if (!from.isActive() || !to.isActive() || recNos.isEmpty())
        return 0;
    // Each target field reads the source field of the same name.
    QVector<int> sourceOf(to.fieldCount(), -1);
    // The name lookup is done once per target field, not again for each row; -1 marks a field the
    // source lacks, which is filled with a null value below.
    for (int j = 0; j < to.fieldCount(); ++j)
        sourceOf[j] = from.fieldIndex(to.field(j).name);
    QList<QVariantList> rows;
    QList<int> moved;
    rows.reserve(recNos.size());
    for (int no : recNos) {
        // Numbers outside the source's rows are skipped, not treated as errors: with 4 rows, the
        // list 2, 0, 5 moves row 2 and returns 1.
        if (no < 1 || no > from.recordCount())
            continue;
        const QVariantList values = from.rowValues(no);
        QVariantList row;
        row.reserve(to.fieldCount());
        for (int j = 0; j < to.fieldCount(); ++j)
            row << (sourceOf[j] >= 0 ? values[sourceOf[j]] : QVariant());
        rows << row;
        moved << no;
    }
    if (rows.isEmpty())
        return 0;
    // Rows are added before any are removed, so a refused value leaves the source untouched.
    // Removal also waits until all values have been read, because the record numbers refer to the
    // source as it stood at the call.
    to.appendRows(rows); // throws before anything is added
    from.removeRows(moved);
    return int(moved.size());
}

} // namespace kelvora
