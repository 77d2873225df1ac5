#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace kelvora {

// Keeps every statement the helpers run on this thread while it lives,
// with its values, in the order run (a recorder made inside another hides
// it until it dies): a benchmark runs a command's own statements again
// bare, to time the command against them.
class StatementRecorder
{
public:
    struct Statement
    {
        QString sql;
        QVariantList values;
    };
    StatementRecorder();
    ~StatementRecorder();
    StatementRecorder(const StatementRecorder&) = delete;
    StatementRecorder& operator=(const StatementRecorder&) = delete;
    const QList<Statement>& statements() const { return m_statements; }
    // The recorder of this thread, or none.
    static StatementRecorder* current();
    void add(const QString& sql, const QVariantList& values) { m_statements.append({sql, values}); }

private:
    QList<Statement> m_statements;
    StatementRecorder* m_previous = nullptr;
};

} // namespace kelvora
