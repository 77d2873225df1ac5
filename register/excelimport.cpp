#include "register/excelimport.h"

#include "core/apppaths.h"
#include "core/autoid.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/messages.h"
#include "core/schemacatalog.h"
#include "core/sqlutil.h"
#include "core/stallwatch.h"
#include "core/textcodec.h"
#include "core/transaction.h"
#include "register/importdates.h"
#include "register/personnel.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringConverter>
#include <QStringDecoder>

#include <optional>

namespace kelvora {

const ImportProfile& ImportProfile::of(ImportKind kind)
{
    static const ImportProfile reg{ImportKind::Register, QStringLiteral("器具库"),
                                   QStringLiteral("计量器具编号"), QStringLiteral("器具编号"),
                                   QStringLiteral("Kelvora模板")};
    static const ImportProfile person{ImportKind::Personnel, QStringLiteral("人员管理"),
                                      QStringLiteral("人员编号"), QStringLiteral("人员编号"),
                                      QStringLiteral("Quellan人事模板")};
    return kind == ImportKind::Register ? reg : person;
}

QList<ImportDestination> ImportDestinations(const QSqlDatabase& db, const ImportProfile& profile)
{
    const QString flag = profile.kind == ImportKind::Register ? QStringLiteral("导入显示")
                                                              : QStringLiteral("是否显示");
    const QList<QSqlRecord> rows =
        SelectRows(db,
                   QStringLiteral("select 列名, 字段类型 from 字段表 where 表名 = ? and ") + flag +
                       QStringLiteral(" = 1 order by sysid"),
                   {profile.table});
    QSet<QString> columns;
    for (const QString& c : TableColumns(db, profile.table))
        columns.insert(c.toLower());
    QList<ImportDestination> result;
    QSet<QString> seen;
    for (const QSqlRecord& r : rows) {
        const QString name = r.value(0).toString();
        if (name.isEmpty() || !columns.contains(name.toLower()) || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        FieldTableType type = FieldTableTypeOf(r.value(1).toString());
        if (type == FieldTableType::Other)
            type = FieldTableType::Text;
        result << ImportDestination{name, type};
    }
    return result;
}

QByteArray TemplateText(const QString& marker, const QStringList& destinations)
{
    QStringList lines;
    lines << QString::number(destinations.size() + 1) << marker;
    lines << destinations;
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

TemplateLoad ReadTemplate(const QByteArray& bytes, const QString& marker, int columns,
                          const QList<ImportDestination>& offered)
{
    QString text;
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = fromGb18030(bytes).value_or(QString());
    }
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    TemplateLoad load;
    if (lines.size() < 2 || lines[1].trimmed() != marker) {
        load.status = TemplateLoad::NotTemplate;
        return load;
    }
    for (int r = 1; r <= columns; ++r) {
        if (r + 1 >= lines.size()) {
            load.status = TemplateLoad::TooShort;
            break;
        }
        const QString name = lines[r + 1].trimmed();
        QString matched;
        for (const ImportDestination& d : offered)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0) {
                matched = d.name;
                break;
            }
        if (!name.isEmpty() && matched.isEmpty())
            load.refused << name;
        load.destinations << matched;
    }
    return load;
}

bool FirstColumnIsKey(const QList<ImportMapping>& mappings, const ImportProfile& profile)
{
    for (const ImportMapping& m : mappings)
        if (m.sheetColumn == 1)
            return m.destination.name.compare(profile.keyColumn, Qt::CaseInsensitive) == 0;
    return false;
}

int ImportRowCount(const Worksheet& sheet, const QList<ImportMapping>& mappings)
{
    for (int row = sheet.rowCount; row >= 2; --row)
        for (const ImportMapping& m : mappings)
            if (!sheet.cell(row, m.sheetColumn).trimmed().isEmpty())
                return row - 1;
    return 0;
}

namespace {

QString statementWithValues(const QString& sql, const QVariantList& values)
{
    QStringList shown;
    for (const QVariant& v : values)
        shown << (v.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + BindValue(v).toString() + QLatin1Char('\''));
    return sql + QStringLiteral("  [") + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The driver's message on one line: PostgreSQL's runs over several (the
// error, its detail, the driver's note), and the problem list and the log
// give each problem one message line.
QString databaseMessage(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    QStringList parts;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
        if (!line.trimmed().isEmpty())
            parts << line.simplified();
    return parts.join(QLatin1Char(' '));
}

bool isNumericKind(FieldKind kind)
{
    return kind == FieldKind::Integer || kind == FieldKind::Float || kind == FieldKind::Money;
}

// The statements of one import: prepared once, run many times, on the
// connection as it is (no statement savepoint, no re-prepare).
class Statement
{
public:
    Statement(const QSqlDatabase& db, const QString& sql) : m_db(db), m_query(db), m_sql(sql)
    {
        if (!m_query.prepare(sql))
            throw DbError(m_query.lastError(), sql, KindOf(db));
    }
    // False with the error on failure.
    bool exec(const QVariantList& values, QSqlError* error, int* affected = nullptr)
    {
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, BindValue(values[i]));
        // The caller holds a StallGuard over its whole loop: one per
        // statement would cost more than a statement on loopback.
        if (!m_query.exec()) {
            *error = m_query.lastError();
            if (IsConnectionLoss(m_db, *error)) {
                const bool lost = Transactions::connectionLost(m_db);
                ReopenConnection(m_db);
                throw DbError(ConnectionLossError(*error, lost), m_sql, KindOf(m_db));
            }
            return false;
        }
        if (affected)
            *affected = m_query.numRowsAffected();
        m_query.finish();
        return true;
    }
    const QString& sql() const { return m_sql; }

private:
    QSqlDatabase m_db;
    QSqlQuery m_query;
    QString m_sql;
};

// Thrown in a PostgreSQL chunk's fast pass when a write failed: the chunk is
// rolled back and run again row by row.
struct ChunkFailed
{
};

class ImportRun
{
public:
    ImportRun(const QSqlDatabase& db, const ImportProfile& profile, const Worksheet& sheet,
              const QList<ImportMapping>& mappings, const ImportOptions& options)
        : m_db(db), m_profile(profile), m_sheet(sheet), m_mappings(mappings), m_options(options),
          m_pg(KindOf(db) == pPostgres)
    {
    }

    ImportOutcome run(const std::function<void(int)>& progress)
    {
        m_out.total = ImportRowCount(m_sheet, m_mappings);
        if (Transactions::inTransaction(m_db))
            Transactions::rollback(m_db, Transactions::owner(m_db));
        if (!Transactions::begin(m_db, this)) {
            m_out.aborted = true;
            m_out.abortReason = databaseMessage(m_db.lastError());
            return m_out;
        }
        try {
            // Watches every statement of the run: a server that stops
            // answering ends the import instead of hanging it.
            StallGuard watch(m_db);
            prepare();
            constexpr int ChunkRows = 256;
            int chunkStart = 0;
            Snapshot snapshot;
            for (int i = 1; i <= m_out.total; ++i) {
                if (m_pg && chunkStart == 0) {
                    runPlain(QStringLiteral("SAVEPOINT kv_import"));
                    chunkStart = i;
                    snapshot = take();
                }
                try {
                    importRow(i, false);
                } catch (const ChunkFailed&) {
                    runPlain(QStringLiteral("ROLLBACK TO SAVEPOINT kv_import"));
                    restore(snapshot);
                    for (int j = chunkStart; j <= i; ++j)
                        importRow(j, true);
                    runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import"));
                    chunkStart = 0;
                }
                if (m_pg && chunkStart != 0 && i - chunkStart + 1 >= ChunkRows) {
                    runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import"));
                    chunkStart = 0;
                }
                if (progress)
                    progress(i);
            }
            if (chunkStart != 0)
                runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import"));
            QSqlError error;
            if (!Transactions::commit(m_db, this, &error))
                throw DbError(error, QStringLiteral("COMMIT"), KindOf(m_db));
        } catch (const DbError& e) {
            Transactions::rollback(m_db, this);
            ImportOutcome failed;
            failed.total = m_out.total;
            failed.failed = m_out.total;
            failed.aborted = true;
            failed.abortReason = QString::fromStdString(e.what());
            return failed;
        }
        return m_out;
    }

private:
    struct Snapshot
    {
        int imported = 0, updated = 0, failed = 0;
        qsizetype problems = 0, log = 0, keys = 0, known = 0;
    };
    Snapshot take() const
    {
        return {m_out.imported, m_out.updated, m_out.failed, m_out.problems.size(), m_out.log.size(),
                m_out.importedKeys.size(), m_knownAdded.size()};
    }
    void restore(const Snapshot& s)
    {
        m_out.imported = s.imported;
        m_out.updated = s.updated;
        m_out.failed = s.failed;
        m_out.problems.resize(s.problems);
        m_out.log.resize(s.log);
        m_out.importedKeys.resize(s.keys);
        while (m_knownAdded.size() > s.known)
            m_known.remove(m_knownAdded.takeLast());
    }

    void runPlain(const QString& sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            throw DbError(q.lastError(), sql, KindOf(m_db));
    }

    void prepare()
    {
        const SchemaCatalog& catalog = SchemaCatalog::instance();
        QStringList names;
        for (const ImportMapping& m : m_mappings) {
            names << m.destination.name;
            const SchemaCatalog::Column* column = catalog.column(m_profile.table, m.destination.name);
            m_numericColumn << (column && isNumericKind(column->kind));
        }
        if (m_profile.kind == ImportKind::Personnel) {
            const auto mapped = [&names](const char* c) {
                return names.contains(QString::fromUtf8(c), Qt::CaseInsensitive);
            };
            m_namePos = names.indexOf(QStringLiteral("姓名"));
            m_departPos = names.indexOf(QStringLiteral("所属部门名称"));
            m_addPinyin = m_namePos >= 0 && !mapped("拼音简码");
            m_addDepartCodes = m_departPos >= 0 && !mapped("所属部门编号") && !mapped("所属部门层次编号");
            if (m_addPinyin)
                names << QStringLiteral("拼音简码");
            if (m_addDepartCodes) {
                names << QStringLiteral("所属部门编号") << QStringLiteral("所属部门层次编号");
                const QList<QSqlRecord> departs = SelectRows(
                    m_db, QStringLiteral("select departname, departcode, 部门层次编号 from 部门表 order by sysid"));
                for (const QSqlRecord& d : departs) {
                    const QString name = d.value(0).toString().trimmed();
                    if (!m_departs.contains(name))
                        m_departs.insert(name, {d.value(1), d.value(2)});
                }
            }
        }
        QStringList quoted, marks, sets;
        for (const QString& n : names) {
            quoted << TBast::IdentifierSql(n);
            marks << QStringLiteral("?");
            sets << TBast::IdentifierSql(n) + QStringLiteral(" = ?");
        }
        const QString table = TBast::IdentifierSql(m_profile.table);
        const QString key = TBast::IdentifierSql(m_profile.keyColumn);
        m_insert.emplace(m_db, QStringLiteral("insert into ") + table + QStringLiteral(" (") +
                                   quoted.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                                   marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        m_update.emplace(m_db, QStringLiteral("update ") + table + QStringLiteral(" set ") +
                                   sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") + key +
                                   QStringLiteral(" = ?"));
        // The keys already stored: one read, so that a known key goes straight
        // to its update (or its problem) without a failing insert.
        QSqlQuery keys = RunSql(m_db, QStringLiteral("select ") + key + QStringLiteral(" from ") + table +
                                          QStringLiteral(" where ") + key + QStringLiteral(" is not null"));
        while (keys.next())
            m_known.insert(keys.value(0).toString());
        CheckFetched(m_db, keys, QStringLiteral("select keys"));
    }

    bool isRegister() const { return m_profile.kind == ImportKind::Register; }

    void problem(const QString& line) { m_out.problems << line; }

    // The row's values in mapping order and its key; nothing when the row
    // failed (its problem listed).
    std::optional<QVariantList> buildRowValues(int sheetRow, QString* key)
    {
        QVariantList values;
        const QString s = QString::number(sheetRow);
        for (int k = 0; k < m_mappings.size(); ++k) {
            const ImportMapping& m = m_mappings[k];
            QString value = m_sheet.cell(sheetRow, m.sheetColumn);
            const QString& title = m.title;
            if (m.destination.name.compare(m_profile.keyColumn, Qt::CaseInsensitive) == 0) {
                value = value.trimmed();
                if (value.isEmpty()) {
                    if (!m_options.autoNumber) {
                        problem(QStringLiteral("第") + s + QStringLiteral("行，") +
                                (isRegister() ? QStringLiteral("计量器具编号不能为空")
                                              : QStringLiteral("人员编号不能为空")));
                        return std::nullopt;
                    }
                    const QString number = NextAutoID(m_profile.numberKind, m_db);
                    if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
                        const bool exhausted = number == QLatin1String("-2");
                        problem(exhausted ? QStringLiteral("编号设置已经超限，请在自动编号设置中重新设置！")
                                          : QStringLiteral("编号生成错误！"));
                        if (!m_boxShown.contains(sheetRow)) {
                            m_boxShown.insert(sheetRow);
                            ShowMessageBox(
                                !exhausted
                                    ? QStringLiteral("系统自动编号计算发生未知错误，请重新启动软件后重试！")
                                    : isRegister()
                                          ? QStringLiteral("您的计量器具自动编号设置已经超限，请在自动编号设置中重新设置！")
                                          : QStringLiteral("您的员工自动编号设置已经超限，请在自动编号设置中重新设置！"));
                        }
                        return std::nullopt;
                    }
                    value = number;
                }
                *key = value;
                values << value;
                continue;
            }
            switch (m.destination.type) {
            case FieldTableType::Number: {
                const QString t = value.trimmed();
                bool ok = false;
                double number = t.toDouble(&ok);
                if (t.isEmpty()) {
                    number = 0;
                    ok = true;
                }
                if (!ok) {
                    if (isRegister()) {
                        problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                                QStringLiteral("的数值格式不正确"));
                        return std::nullopt;
                    }
                    number = 0;
                }
                if (m_numericColumn[k])
                    values << number;
                else
                    values << (t.isEmpty() || !ok ? QStringLiteral("0") : t);
                break;
            }
            case FieldTableType::Date: {
                QString t = value.trimmed();
                if (m_options.dateNormaliser)
                    t = m_options.dateNormaliser(t);
                if (t.isEmpty()) {
                    values << QVariant();
                    break;
                }
                const QDate date = ReadImportDate(t);
                if (!date.isValid()) {
                    problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                            QStringLiteral("的日期格式不正确"));
                    return std::nullopt;
                }
                values << date;
                break;
            }
            case FieldTableType::Bool: {
                const QString t = value.trimmed();
                if (t == QStringLiteral("是")) {
                    values << true;
                } else if (t == QStringLiteral("否")) {
                    values << false;
                } else {
                    problem(QStringLiteral("第") + s + QStringLiteral("行,") + title +
                            QStringLiteral("的格式不正确，请改为“是”或“否”"));
                    return std::nullopt;
                }
                break;
            }
            default:
                values << value;
                break;
            }
        }
        if (m_addPinyin)
            values << PersonPinyinCode(values[m_namePos].toString()).left(50);
        if (m_addDepartCodes) {
            QString name = values[m_departPos].toString().trimmed();
            name = name.section(QLatin1Char('\\'), -1).trimmed();
            const auto found = m_departs.constFind(name);
            if (found != m_departs.constEnd())
                values << found->first << found->second;
            else
                values << QVariant() << QVariant();
        }
        return values;
    }

    // Runs one write; in a PostgreSQL chunk's fast pass a failure throws
    // ChunkFailed, in the careful pass the write has a savepoint of its own.
    bool write(Statement& statement, const QVariantList& values, bool careful, QSqlError* error,
               int* affected = nullptr)
    {
        if (!m_pg || !careful) {
            const bool ok = statement.exec(values, error, affected);
            if (!ok && m_pg)
                throw ChunkFailed{};
            return ok;
        }
        runPlain(QStringLiteral("SAVEPOINT kv_import_row"));
        const bool ok = statement.exec(values, error, affected);
        if (!ok)
            runPlain(QStringLiteral("ROLLBACK TO SAVEPOINT kv_import_row"));
        runPlain(QStringLiteral("RELEASE SAVEPOINT kv_import_row"));
        return ok;
    }

    void accepted(const QString& key, bool updated)
    {
        ++m_out.imported;
        if (updated)
            ++m_out.updated;
        m_out.importedKeys << key;
        if (!m_known.contains(key)) {
            m_known.insert(key);
            m_knownAdded << key;
        }
    }

    void logged(const QStringList& lines, const QString& statement)
    {
        for (const QString& l : lines)
            m_out.problems << l;
        if (isRegister()) {
            m_out.log << lines;
            m_out.log << statement;
        }
    }

    void updateExisting(int i, const QString& key, const QVariantList& values, bool careful)
    {
        QVariantList withKey = values;
        withKey << key;
        QSqlError error;
        int affected = 0;
        const bool ok = write(*m_update, withKey, careful, &error, &affected);
        if (ok && affected > 0) {
            accepted(key, true);
            return;
        }
        ++m_out.failed;
        const QString n = QString::number(i);
        logged({isRegister() ? QStringLiteral("第") + n + QStringLiteral("行，更新发生错误，计量器具编号：") + key +
                                   QStringLiteral("  请核对计量器具编号")
                             : QStringLiteral("第") + n + QStringLiteral("行，更新发生错误，请核对人员编号")},
               statementWithValues(m_update->sql(), withKey));
    }

    void duplicate(int i, const QString& key, const QVariantList& values)
    {
        ++m_out.failed;
        const QString n = QString::number(i);
        logged({isRegister() ? QStringLiteral("第") + n + QStringLiteral("行，计量器具编号：") + key +
                                   QStringLiteral("  计量器具编号重复")
                             : QStringLiteral("第") + n + QStringLiteral("行，人员编号重复")},
               statementWithValues(m_insert->sql(), values));
    }

    void importRow(int i, bool careful)
    {
        QString key;
        const std::optional<QVariantList> values = buildRowValues(i + 1, &key);
        if (!values) {
            ++m_out.failed;
            return;
        }
        if (m_known.contains(key)) {
            if (m_options.updateExisting)
                updateExisting(i, key, *values, careful);
            else
                duplicate(i, key, *values);
            return;
        }
        QSqlError error;
        if (write(*m_insert, *values, careful, &error)) {
            accepted(key, false);
            return;
        }
        const bool isDuplicate = ClassifyDBError(error, KindOf(m_db)) == DbErrorClass::Duplicate;
        if (isDuplicate && m_options.updateExisting) {
            updateExisting(i, key, *values, careful);
            return;
        }
        if (isDuplicate) {
            duplicate(i, key, *values);
            return;
        }
        ++m_out.failed;
        const QString n = QString::number(i);
        const QString message = QStringLiteral("    ") + databaseMessage(error);
        QStringList lines;
        if (!isRegister())
            lines << QStringLiteral("第") + n + QStringLiteral("行，导入发生未知错误，请确定没有非法字符");
        else if (m_options.updateExisting)
            lines << QStringLiteral("第") + n + QStringLiteral("行，导入发生未知错误，计量器具编号：") + key +
                         QStringLiteral("  系统错误信息如下：")
                  << message;
        else
            lines << QStringLiteral("第") + n + QStringLiteral("行，计量器具编号：") + key +
                         QStringLiteral("  导入发生未知错误，系统错误信息如下：")
                  << message;
        logged(lines, statementWithValues(m_insert->sql(), *values));
    }

    QSqlDatabase m_db;
    const ImportProfile& m_profile;
    const Worksheet& m_sheet;
    const QList<ImportMapping>& m_mappings;
    const ImportOptions& m_options;
    const bool m_pg;
    ImportOutcome m_out;
    std::optional<Statement> m_insert;
    std::optional<Statement> m_update;
    QList<bool> m_numericColumn;
    QSet<QString> m_known;
    QStringList m_knownAdded;
    QSet<int> m_boxShown;
    bool m_addPinyin = false;
    bool m_addDepartCodes = false;
    qsizetype m_namePos = -1;
    qsizetype m_departPos = -1;
    QHash<QString, std::pair<QVariant, QVariant>> m_departs;
};

} // namespace

ImportOutcome RunImport(const QSqlDatabase& db, const ImportProfile& profile, const Worksheet& sheet,
                        const QList<ImportMapping>& mappings, const ImportOptions& options,
                        const std::function<void(int)>& progress)
{
    ImportRun run(db, profile, sheet, mappings, options);
    return run.run(progress);
}

QString ImportSummaryText(const ImportOutcome& o)
{
    QString text = QStringLiteral("共有") + QString::number(o.total) + QStringLiteral("条数据需要导入，其中成功导入") +
                   QString::number(o.imported) + QStringLiteral("条数据，失败") + QString::number(o.failed) +
                   QStringLiteral("条数据，请点击问题列表查看失败原因！");
    if (o.updated > 0)
        text += QStringLiteral("（成功导入的数据中有") + QString::number(o.updated) +
                QStringLiteral("条更新了原有数据）");
    return text;
}

QString ImportAllDoneText(const ImportOutcome& o)
{
    QString text = QStringLiteral("数据已经全部导入成功，共") + QString::number(o.total) + QStringLiteral("条数据");
    if (o.updated > 0)
        text += QStringLiteral("（其中") + QString::number(o.updated) + QStringLiteral("条更新了原有数据）");
    return text;
}

QString ImportLogPath()
{
    return AppPaths::inHome(QStringLiteral("log/") +
                            Clock::now().toString(QStringLiteral("yyyyMMddhhmmss")) +
                            QStringLiteral(".txt"));
}

bool WriteImportLog(const QString& path, const QStringList& lines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    return file.write(data) == data.size();
}

void FillNullDefaults(const QSqlDatabase& db)
{
    const SchemaCatalog::Table* table = SchemaCatalog::instance().table(QStringLiteral("器具库"));
    if (!table || table->columns.size() < 2)
        return;
    QStringList sets, conditions;
    for (int i = 1; i < table->columns.size(); ++i) {
        const SchemaCatalog::Column& c = table->columns[i];
        if (TBast::UnquoteIdentifier(c.name).compare(QStringLiteral("HOOP-UP编码"), Qt::CaseInsensitive) == 0)
            continue;
        QString fill;
        if (c.kind == FieldKind::Text || c.kind == FieldKind::Memo)
            fill = QStringLiteral("''");
        else if (isNumericKind(c.kind))
            fill = QStringLiteral("0");
        else
            continue;
        const QString name = TBast::IdentifierSql(c.name);
        sets << name + QStringLiteral(" = COALESCE(") + name + QStringLiteral(", ") + fill + QLatin1Char(')');
        conditions << name + QStringLiteral(" is null");
    }
    try {
        RunSql(db, QStringLiteral("update 器具库 set ") + sets.join(QStringLiteral(", ")) +
                       QStringLiteral(" where ") + conditions.join(QStringLiteral(" or ")));
    } catch (const DbError&) {
        // The step ends silently.
    }
}

GenerateDepartmentsResult GenerateDepartments(const QSqlDatabase& db, const QStringList& importedKeys,
                                              const ChosenDepartment* chosen,
                                              const std::function<void(int)>& progress)
{
    GenerateDepartmentsResult result;
    if (Transactions::inTransaction(db))
        Transactions::rollback(db, Transactions::owner(db));
    int owner = 0;
    if (!Transactions::begin(db, &owner)) {
        result.status = GenerateDepartmentsResult::DatabaseFailed;
        result.detail = databaseMessage(db.lastError());
        return result;
    }
    try {
        // The candidates: the sub-departments of the chosen one, else the
        // top-level departments; the first of a name counts.
        QVariant parent = 0;
        if (chosen) {
            parent = SelectValue(db, QStringLiteral("select sysid from 部门表 where departcode = ?"), {chosen->code});
            if (!parent.isValid())
                parent = -1;
        }
        struct Candidate
        {
            QString code, level;
        };
        QHash<QString, Candidate> candidates;
        for (const QSqlRecord& r :
             SelectRows(db, QStringLiteral("select departname, departcode, 部门层次编号 from 部门表 where parid = ? order by sysid"),
                        {parent})) {
            const QString name = r.value(0).toString();
            if (!candidates.contains(name))
                candidates.insert(name, {r.value(1).toString(), r.value(2).toString()});
        }
        RunSql(db, QStringLiteral("update 器具库 set 使用部门编号 = '', 使用部门 = '', 使用部门层次编号 = '' "
                                  "where 使用部门 is null"));
        // The department texts of the register, read once.
        QHash<QString, QString> departOf;
        {
            QSqlQuery rows = RunSql(db, QStringLiteral("select 计量器具编号, 使用部门 from 器具库"));
            while (rows.next())
                departOf.insert(rows.value(0).toString(), rows.value(1).toString());
            CheckFetched(db, rows, QStringLiteral("select 使用部门"));
        }
        const QString link = chosen ? QStringLiteral("update 器具库 set 使用部门编号 = ?, 使用部门层次编号 = ?, "
                                                     "使用部门 = ? where 计量器具编号 = ?")
                                    : QStringLiteral("update 器具库 set 使用部门编号 = ?, 使用部门层次编号 = ? "
                                                     "where 计量器具编号 = ?");
        Statement update(db, link);
        StallGuard watch(db);
        QSet<QString> done;
        int k = 0;
        for (const QString& key : importedKeys) {
            ++k;
            const QString depart = departOf.value(key);
            if (depart.trimmed().isEmpty() || done.contains(key)) {
                if (progress)
                    progress(k);
                continue;
            }
            done.insert(key);
            auto found = candidates.constFind(depart);
            if (found == candidates.constEnd()) {
                const QString number = NextAutoID(QStringLiteral("部门编号"), db);
                if (number == QLatin1String("-1") || number == QLatin1String("-2")) {
                    Transactions::rollback(db, &owner);
                    result.status = GenerateDepartmentsResult::NumberFailed;
                    result.detail = number;
                    return result;
                }
                const QString level = (chosen ? chosen->levelCode : QString()) + number + QLatin1Char('|');
                RunSql(db,
                       QStringLiteral("insert into 部门表 (parid, departname, departcode, 部门描述, 部门层次编号) "
                                      "values (?, ?, ?, ?, ?)"),
                       {chosen ? parent : QVariant(0), depart, number,
                        chosen ? QStringLiteral("系统根据台账中的使用部门自动生成")
                               : QStringLiteral("系统根据台帐中的使用部门自动生成！"),
                        level});
                ++result.created;
                found = candidates.insert(depart, {number, level});
            }
            QVariantList values{found->code, found->level};
            if (chosen)
                values << chosen->path + QLatin1Char('\\') + depart;
            values << key;
            QSqlError error;
            if (!update.exec(values, &error))
                throw DbError(error, update.sql(), KindOf(db));
            if (progress)
                progress(k);
        }
        QSqlError error;
        if (!Transactions::commit(db, &owner, &error))
            throw DbError(error, QStringLiteral("COMMIT"), KindOf(db));
    } catch (const DbError& e) {
        Transactions::rollback(db, &owner);
        result.status = ClassifyDBError(e.error, e.kind) == DbErrorClass::Duplicate
                            ? GenerateDepartmentsResult::Duplicate
                            : GenerateDepartmentsResult::DatabaseFailed;
        result.detail = databaseMessage(e.error);
    }
    return result;
}

QString GenerateDepartmentsFailureText(const GenerateDepartmentsResult& r)
{
    switch (r.status) {
    case GenerateDepartmentsResult::Done:
        return QString();
    case GenerateDepartmentsResult::NumberFailed:
        return AutoIdFailureText(r.detail);
    case GenerateDepartmentsResult::Duplicate:
        return QStringLiteral("使用部门生成自动编号错误，结果已存在，请修改自动编号设置后重试！");
    case GenerateDepartmentsResult::DatabaseFailed:
        break;
    }
    return QStringLiteral("从器具台帐中自动生成使用部门信息操作发生未知异常，请重新启动软件后重试！");
}

} // namespace kelvora
