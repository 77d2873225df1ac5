/*
 * Keeps the runner in one mutex-guarded slot, which setModalRunner swaps and RunModal reads for
 * each dialog.
 */
#include "core/widgets/modal.h"

#include <mutex>

namespace kelvora {

namespace {

class ExecRunner : public ModalRunner
{
public:
    int run(QDialog& dialog) override { return dialog.exec(); }
};

std::mutex g_mutex;
std::shared_ptr<ModalRunner>& current()
{
    static std::shared_ptr<ModalRunner> runner = std::make_shared<ExecRunner>();
    return runner;
}

} // namespace

std::shared_ptr<ModalRunner> setModalRunner(std::shared_ptr<ModalRunner> runner)
{
    std::lock_guard lock(g_mutex);
    auto previous = current();
    // Null brings back the exec runner, so the slot is never empty.
    current() = runner ? std::move(runner) : std::make_shared<ExecRunner>();
    return previous;
}

int RunModal(QDialog& dialog)
{
    // Copied under the lock but run outside it: a dialog may open another through RunModal, and
    // the mutex is not recursive.
    std::shared_ptr<ModalRunner> runner;
    {
        std::lock_guard lock(g_mutex);
        runner = current();
    }
    return runner->run(dialog);
}

int ScriptedModalRunner::run(QDialog& dialog)
{
    ++m_shown;
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (m_steps.empty()) {
        dialog.reject();
        return dialog.result();
    }
    // Taken out first, so a nested modal show gets the next step.
    Step step = std::move(m_steps.front());
    m_steps.erase(m_steps.begin());
    step(dialog);
    const int result = dialog.result();
    if (dialog.isVisible())
        dialog.hide();
    return result;
}

} // namespace kelvora
