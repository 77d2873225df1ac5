#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kelvora {

// The persons of the enterprise (table 人员管理), each in a department of
// the department tree, whose code, level code and path the row copies.

// The column of the person's department level code: the scope column.
extern const QString PersonDepartLevelColumn;

// The operator's department scope, written for the register's column
// 使用部门层次编号, made to select persons: the column named outside the
// scope's quoted literals becomes 所属部门层次编号.
QString PersonnelScope(const QString& departScope);

// The list's statement within the scope.
QString PersonnelStatement(const QString& departScope);

// The columns the editor requires, in the order it checks them.
QStringList PersonnelRequiredFields();

// The short code stored with a person's name: its pinyin initials, "?"
// for a character without pinyin, at most 255 characters.
QString PersonPinyinCode(const QString& name);

// A person renumbered or renamed: every row that copies his number with
// his name names him as he is now, found by the old number: the
// register's user and borrower, the loans (borrower, user and the user
// the return gives back) and the trainees. Call inside the save's
// transaction; throws DbError.
void RewritePersonCopies(const QSqlDatabase& db, const QString& oldNumber,
                         const QString& newNumber, const QString& newName);

// The text shown for a failed draw of a person number ("-1" or "-2").
QString PersonNumberFailureText(const QString& result);

} // namespace kelvora
