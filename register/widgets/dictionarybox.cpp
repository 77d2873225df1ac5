/*
 * Gives a combo box a refill callback that asks for its connection at each run and puts the empty
 * line in before reading, so that line survives a DbError.
 */
#include "register/widgets/dictionarybox.h"

#include "core/dberror.h"
#include "core/messages.h"
#include "core/sqlutil.h"
#include "core/widgets/dbcontrols.h"
#include "register/itemrecord.h"

namespace kelvora {

void SetDictionaryRefill(DbComboBox* box, const QString& item,
                         std::function<QSqlDatabase()> connection)
{
    box->setRefill([item, connection = std::move(connection)] {
        QStringList values{QString()};
        try {
            values << ReadDictionaryValues(connection(), item);
        } catch (const DbError& e) {
            ShowReadFailure(e);
        }
        return values;
    });
}

} // namespace kelvora
