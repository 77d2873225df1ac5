/*
 * Gives print previews their tool bar, page label and gauge, and the busy state around a print or
 * export. RunBusy marks the window busy and calls the work, which reports through Progress; that
 * call delivers waiting events, so a click on bbStop or an attempt to close the window sets
 * m_stop, and the return value tells the work to end. Page changes come back from PreviewBox
 * through showPage.
 */
#include "core/widgets/previewbase.h"

#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/pagepreview.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QToolBar>

namespace kelvora {

TFrm_PagePreviewBase::TFrm_PagePreviewBase(QWidget* parent)
    : QDialog(parent), Printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setFont(DefaultFormFont());
    ToolBar = new QToolBar(QStringLiteral("工具栏"), this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Lab_Page = new QLabel(this);
    Lab_Page->setObjectName(QStringLiteral("Lab_Page"));
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setMaximumWidth(240);
    Gauge->setFormat(QStringLiteral("%v/%m"));
    PreviewBox = new PagePreview(this);
    connect(PreviewBox, &PagePreview::currentPageChanged, this,
            Guarded(this, &TFrm_PagePreviewBase::showPage));
}

// Defaulted here, where QPrinter is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TFrm_PagePreviewBase::~TFrm_PagePreviewBase() = default;

QAction* TFrm_PagePreviewBase::AddCommand(const char* name, const QString& text,
                                          std::function<void()> run)
{
    QAction* a = ToolBar->addAction(text);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(text);
    connect(a, &QAction::triggered, this, Guarded([run = std::move(run)] { run(); }));
    return a;
}

void TFrm_PagePreviewBase::AddPageCommands()
{
    bbPrior = AddCommand("bbPrior", QStringLiteral("上页"), [this] { bbPriorClick(); });
    bbNext = AddCommand("bbNext", QStringLiteral("下页"), [this] { bbNextClick(); });
    bbStop = AddCommand("bbStop", QStringLiteral("停止"), [this] { bbStopClick(); });
}

// Pages count from 0: with 3 pages, page 2 disables bbNext because 2 + 1 < 3 fails. The actions
// are null until AddPageCommands has run, hence the checks.
void TFrm_PagePreviewBase::showPage(int page)
{
    Lab_Page->setText(PageText(page));
    if (bbPrior)
        bbPrior->setEnabled(!m_busy && page > 0);
    if (bbNext)
        bbNext->setEnabled(!m_busy && page + 1 < PreviewBox->pageCount());
}

void TFrm_PagePreviewBase::setBusy(bool busy)
{
    m_busy = busy;
    m_stop = false;
    if (bbStop)
        bbStop->setEnabled(busy);
    Gauge->setVisible(busy);
    BusyChanged(busy);
    showPage(PreviewBox->currentPage());
}

bool TFrm_PagePreviewBase::RunBusy(const std::function<void()>& work)
{
    setBusy(true);
    work();
    // Read before setBusy(false), which clears m_stop.
    const bool stopped = m_stop;
    setBusy(false);
    return stopped;
}

bool TFrm_PagePreviewBase::Progress(int done, int pages)
{
    // The maximum goes first: QProgressBar ignores a value beyond its range, so 150 of 200 would
    // be lost against a maximum of 100.
    Gauge->setMaximum(pages);
    Gauge->setValue(done);
    QCoreApplication::processEvents();
    return !m_stop;
}

void TFrm_PagePreviewBase::bbPriorClick()
{
    PreviewBox->setCurrentPage(PreviewBox->currentPage() - 1);
}

void TFrm_PagePreviewBase::bbNextClick()
{
    PreviewBox->setCurrentPage(PreviewBox->currentPage() + 1);
}

void TFrm_PagePreviewBase::bbStopClick()
{
    // Stops a running print or export after the page being drawn.
    m_stop = true;
}

void TFrm_PagePreviewBase::closeEvent(QCloseEvent* event)
{
    // A running print stops first.
    if (m_busy) {
        m_stop = true;
        // The close is refused, not postponed: the window stays open once the work has ended.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kelvora
