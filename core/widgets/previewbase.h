#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QLabel;
class QPrinter;
class QProgressBar;
class QToolBar;

namespace kelvora {

class PagePreview;

// The base of the print previews: the pages shown one at a time with
// "上页", "下页" and the page number, and a print or export that moves the
// gauge page by page and that "停止" (or closing the window) stops. A
// preview builds its own commands around the page commands and places the
// page number and the gauge.
class TFrm_PagePreviewBase : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_PagePreviewBase(QWidget* parent = nullptr);
    ~TFrm_PagePreviewBase() override;

    void bbPriorClick();
    void bbNextClick();
    void bbStopClick();

    // The progress of a print or export: the gauge moves and the window
    // answers "停止"; false once stopped.
    bool Progress(int done, int pages);
    bool stopRequested() const { return m_stop; }

    QToolBar* ToolBar;
    QAction *bbPrior = nullptr, *bbNext = nullptr, *bbStop = nullptr;
    QLabel* Lab_Page;
    QProgressBar* Gauge;
    // Shows the page on screen only, drawn when shown.
    PagePreview* PreviewBox;
    std::unique_ptr<QPrinter> Printer;

protected:
    // A command of the tool bar, by name and caption.
    QAction* AddCommand(const char* name, const QString& text, std::function<void()> run);
    // "上页", "下页" and "停止", in that order, where the preview wants them.
    void AddPageCommands();
    // Runs a print or export: the window busy while it runs (its commands
    // but "停止" disabled); true when it was stopped.
    bool RunBusy(const std::function<void()>& work);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    void showPage(int page);
    // The page number's text for the 0-based page.
    virtual QString PageText(int page) const = 0;
    // The preview's own commands follow the busy state.
    virtual void BusyChanged(bool busy) = 0;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_busy = false;
    bool m_stop = false;
};

} // namespace kelvora
