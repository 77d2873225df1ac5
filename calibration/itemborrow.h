#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace kelvora {

// Loans (器具借用): while a loan is open the register row shows the
// instrument as lent, with the borrower as its user and the borrowing
// department as its user department; the return gives the instrument back
// its user and department from before the loan.

// Days from the loan date to the agreed return date of a new loan.
inline constexpr int kLoanDays = 15;

// The 15 register columns of the editor's instrument list.
const QStringList& LoanListColumns();
// The 13 instrument columns a loan copies from that list.
const QStringList& LoanInstrumentColumns();
// The entry's columns every further loan of an add takes.
const QStringList& LoanAddTemplateColumns();
// The entry's columns a batch edit writes into every chosen loan: never the
// return flag and the two return dates, which belong to each loan.
const QStringList& LoanEditTemplateColumns();

// The picker's statement: instruments in 正常 that are not lent, within
// the operator's scope; its one value in LoanPickValues().
QString LoanPickStatement(const QSqlDatabase& db);
QVariantList LoanPickValues();

struct LoanSave
{
    enum class Mode { Add, BatchEdit };
    Mode mode = Mode::Add;
    QVariantMap entry; // the posted entry (columns of 器具借用)
    qint64 entryId = 0;
    QList<QVariantMap> instruments;
    QList<qint64> recordIds;
    QStringList recordNumbers; // the instruments of recordIds
};

// Writes the loans and, for each open one, the register's loan columns (the
// using department only from a loan that names a borrowing department), in
// one savepoint of the caller's transaction. An added loan's instruments
// are read as stored first (ReadPickedInstruments) and copied from that
// read. The first time an instrument is lent the loan keeps the register's
// user and department. Returns the keys; throws DbError, or SaveRefused
// when an instrument or loan is gone, an added loan's instrument left the
// state it was picked in or went out of use, or an added open loan's
// instrument was lent meanwhile; then nothing of the save stays.
QList<qint64> SaveLoans(const QSqlDatabase& db, const LoanSave& save);

enum class LoanReturn { Returned, AlreadyReturned, Missing };
// Marks the loan returned today. Throws DbError.
LoanReturn ReturnLoan(const QSqlDatabase& db, const QVariant& id);
// The register row of a returned loan: no longer lent, its user and
// department those from before the loan (the department only when the
// loan named a borrowing department, and so changed it), no agreed return
// date. Throws
// DbError. Both run in the caller's transaction.
void RestoreLoanedInstrument(const QSqlDatabase& db, const QVariant& id);

// Deletes the returned loans among ids; returns how many went. Open loans
// are left. Runs in the caller's transaction; throws DbError.
int DeleteReturnedLoans(const QSqlDatabase& db, const QVariantList& ids);

// The loan list's radio buttons: 未归还 (ticked at start), 已归还, 全部.
const QStringList& LoanStateCaptions();
// The list's statement: the loans of the radio button whose 借用日期 lies in
// the year and, unless month is 0, the month, inside the operator's scope
// with the department part on 借用部门层次编号.
QString LoanListStatement(const QSqlDatabase& db, int stateIndex, int year, int month,
                          QVariantList& params);

// The person a number names: number, name and department (code, name,
// level code); empty number when there is none. Throws DbError.
struct LoanPerson
{
    QString number;
    QString name;
    QString departCode;
    QString departName;
    QString departLevel;
};
LoanPerson FindPerson(const QSqlDatabase& db, const QString& number);

} // namespace kelvora
