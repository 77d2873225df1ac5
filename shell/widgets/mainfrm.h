#pragma once

#include "core/widgets/basemaster.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvora {

// One reminder item of the work-reminder tree: the text of its node (the
// item's name with its due count), the item's key in 到期提醒 and, when the
// item could not be counted, why (its node then says so).
struct WakeupLine
{
    QString caption;
    int itemId = 0;
    QString error;
};

// The node text of an item whose count failed.
QString WakeupFailedCaption(const QString& itemName);

// The work-reminder tree's lines for a base date, counted on the data
// module's connection within the operator's scope: the program's
// reminder provider. An item that cannot be counted carries its error;
// a failure of the whole count (the items cannot be read) throws.
QList<WakeupLine> ReadWakeupLines(const QDate& baseDate);

// The main window: every function as a menu command whose tag is its number
// in the module table fun, enabled only when the operator's role lists it;
// navigation pages of picture buttons, the quick operations, the company
// name, the work-reminder tree and the current user. Function windows open
// modally through their show routines.
class TFrm_Main : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrm_Main(QWidget* parent = nullptr);
    ~TFrm_Main() override;

    // Builds the reminder items below the tree's root for a base date. The
    // program connects it (ReadWakeupLines) before the window opens;
    // without it the tree holds the root alone. When it throws, the root
    // holds one node that says why in the system's words (its
    // WakeupFailedRole is true), until 刷新 counts again.
    using WakeupProvider = std::function<QList<WakeupLine>(const QDate& baseDate)>;
    static WakeupProvider& wakeupProvider();

    // The role's module list could not be read: the program must end.
    bool terminateRequested() const { return m_terminate; }

    // The command with this function number (tag); null when there is none.
    QAction* CommandAction(int tag) const;
    // The function numbers of every command.
    QList<int> CommandTags() const;
    // The command handler of a function: the menu item, its picture buttons
    // and quick links all run it, so the role's rights apply to each.
    void CommandClick(int tag);
    // The status bar's "当前登陆用户：" with the name as it stands.
    void ShowOperatorName();

    void EnableMenuByPopedom();
    void TimerWakeupTimer();
    void Timer3Timer();
    void TimerVesionTimer();
    void Btn_RefreshClick();
    void TV_MainWakeUpDblClick();
    void Lab_companyNameDblClick();
    void bbExitClick();
    void bbhelpClick();
    void bbNewVisionClick();
    void bbWebClick();
    void bbTraceClick();
    void bbVideoClick();

    // The number the work-reminders window opens at for a node: its index
    // among its siblings plus one.
    static int WakeupItemNumber(const QTreeWidgetItem* node);
    // Marks the node that stands for a count that failed as a whole.
    static constexpr int WakeupFailedRole = Qt::UserRole + 1;

    QLabel* Lab_companyName;
    QStackedWidget* NB;
    QTreeWidget* TV_MainWakeUp;
    QToolButton* Btn_Refresh;
    QLabel* StatusPanel0;
    QTimer* TimerWakeup;
    QTimer* Timer3;
    QTimer* TimerVesion;
    QMenu* TraceMenu;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    bool FormCloseQuery();
    void buildMenus();
    QWidget* buildCompanyPanel();
    QWidget* buildNavigation();
    QWidget* buildSidePanel();
    QToolButton* pictureButton(int tag, QWidget* parent);
    void showPage(const QString& name);

    QHash<int, QAction*> m_commands;
    QHash<QString, QWidget*> m_pages;
    QHash<QString, QToolButton*> m_pageButtons;
    bool m_terminate = false;
};

// NotYetProvidedText(): core/widgets/basemaster.h.

} // namespace kelvora
